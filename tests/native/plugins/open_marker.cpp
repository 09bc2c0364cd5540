// Stands in for the game and for a desktop handler: appends its working folder and arguments to
// the file named by QV_OPEN_MARKER, one line per start.
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    const char* log = std::getenv("QV_OPEN_MARKER");
    if (!log) return 2;
    std::ofstream out(log, std::ios::app);
    out << std::filesystem::current_path().string();
    for (int i = 1; i < argc; ++i) out << ' ' << argv[i];
    out << '\n';
    return 0;
}
