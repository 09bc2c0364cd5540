# Page files compiled into the programs.
#
# qv_embed_page_folder(TARGET <lib> DIR <folder> FUNCTION <ns::name> [DEPENDS <files...>])
#   Packs every file under <folder> into a static library that defines
#   `const quorvane::shell::PageFileBundle& ns::name();`.
#
# qv_add_page_bundle(TARGET <lib> UI_DIR <dir> FUNCTION <ns::name>)
#   Builds the SvelteKit project in <dir> with npm into this build tree, then packs its output as
#   above. The page build reruns whenever a source of the project changes.
#
# qv_add_page_tests(NAME <test> UI_DIR <dir>)
#   A CTest test that runs the project's unit tests (npm test).

set(QV_NPM_PAGES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/npm_pages.cmake)

function(qv_embed_page_folder)
  cmake_parse_arguments(ARG "" "TARGET;DIR;FUNCTION" "DEPENDS" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_DIR OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "qv_embed_page_folder needs TARGET, DIR and FUNCTION")
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND qv_embed_pages ${ARG_DIR} ${source} ${ARG_FUNCTION}
    DEPENDS qv_embed_pages ${ARG_DEPENDS}
    COMMENT "Packing page files of ${ARG_TARGET}"
    VERBATIM)
  add_library(${ARG_TARGET} STATIC ${source})
  target_link_libraries(${ARG_TARGET} PUBLIC qv_shell_base)
endfunction()

function(qv_add_page_bundle)
  cmake_parse_arguments(ARG "" "TARGET;UI_DIR;FUNCTION" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_UI_DIR OR NOT ARG_FUNCTION)
    message(FATAL_ERROR "qv_add_page_bundle needs TARGET, UI_DIR and FUNCTION")
  endif()
  find_program(QV_NPM npm REQUIRED)

  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS ${ARG_UI_DIR}/src/* ${ARG_UI_DIR}/static/*)
  list(FILTER inputs EXCLUDE REGEX "\\.test\\.js$")
  foreach(name package.json package-lock.json svelte.config.js vite.config.js)
    if(EXISTS ${ARG_UI_DIR}/${name})
      list(APPEND inputs ${ARG_UI_DIR}/${name})
    endif()
  endforeach()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}-build)
  set(site ${work}/site)
  set(stamp ${work}/site.stamp)
  # The service addresses compiled into the pages; a changed address rebuilds them.
  set(services ${work}/services.env)
  file(CONFIGURE OUTPUT ${services} CONTENT
"VITE_QV_UPDATES_API_URL=${QV_UPDATES_API_URL}
VITE_QV_DASHBOARD_API_URL=${QV_DASHBOARD_API_URL}
VITE_QV_ICON_API_URL=${QV_ICON_API_URL}
")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DACTION=build -DNPM=${QV_NPM} -DUI_DIR=${ARG_UI_DIR}
            -DWORK_DIR=${work} -DSITE_DIR=${site} -DSTAMP=${stamp} -DSERVICES=${services}
            -P ${QV_NPM_PAGES_SCRIPT}
    DEPENDS ${inputs} ${QV_NPM_PAGES_SCRIPT} ${services}
    COMMENT "Building pages of ${ARG_TARGET} with npm"
    USES_TERMINAL
    VERBATIM)
  qv_embed_page_folder(TARGET ${ARG_TARGET} DIR ${site} FUNCTION ${ARG_FUNCTION} DEPENDS ${stamp})
endfunction()

function(qv_add_page_tests)
  cmake_parse_arguments(ARG "" "NAME;UI_DIR" "" ${ARGN})
  find_program(QV_NPM npm REQUIRED)
  add_test(NAME ${ARG_NAME}
           COMMAND ${CMAKE_COMMAND} -DACTION=test -DNPM=${QV_NPM} -DUI_DIR=${ARG_UI_DIR}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME} -P ${QV_NPM_PAGES_SCRIPT})
endfunction()
