# Runs an npm step of one SvelteKit project for a build tree (cmake -P).
# In: ACTION (install, build or test), NPM, UI_DIR, WORK_DIR (scratch space of this build tree);
# for build also SITE_DIR (output) and STAMP.

function(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${UI_DIR} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "`${command}` in ${UI_DIR} failed (${status})")
  endif()
endfunction()

# Installs from the lock only when node_modules is missing or the lock's content changed since the
# last install (a stamp holds its digest): `npm ci` wipes node_modules and needs the registry, so a
# second build or run with nothing changed must not call it.
set(stamp ${UI_DIR}/node_modules/.qv-lock.sha256)
file(SHA256 ${UI_DIR}/package-lock.json lock_digest)
set(installed_digest "")
if(EXISTS ${stamp})
  file(READ ${stamp} installed_digest)
endif()
if(NOT installed_digest STREQUAL lock_digest)
  run(${NPM} ci --no-audit --no-fund --loglevel=error)
  file(WRITE ${stamp} ${lock_digest})
endif()
if(ACTION STREQUAL "install")
  return()
endif()

# SvelteKit's working folder lives in this build tree, so two build trees never share it. The
# modules it generates import packages by name, which Node finds only through a node_modules
# folder above them.
file(MAKE_DIRECTORY ${WORK_DIR})
if(NOT IS_SYMLINK ${WORK_DIR}/node_modules AND NOT EXISTS ${WORK_DIR}/node_modules)
  file(CREATE_LINK ${UI_DIR}/node_modules ${WORK_DIR}/node_modules SYMBOLIC)
endif()
set(ENV{QV_PAGES_WORK} ${WORK_DIR}/svelte-kit)

if(ACTION STREQUAL "build")
  set(ENV{QV_PAGES_OUT} ${SITE_DIR})
  if(SERVICES)
    file(STRINGS ${SERVICES} lines)
    foreach(line ${lines})
      string(FIND "${line}" "=" eq)
      string(SUBSTRING "${line}" 0 ${eq} name)
      math(EXPR start "${eq} + 1")
      string(SUBSTRING "${line}" ${start} -1 value)
      set(ENV{${name}} "${value}")
    endforeach()
  endif()
  run(${NPM} run build --silent)
  file(TOUCH ${STAMP})
elseif(ACTION STREQUAL "test")
  run(${NPM} test --silent)
else()
  message(FATAL_ERROR "npm_pages.cmake: unknown ACTION '${ACTION}'")
endif()
