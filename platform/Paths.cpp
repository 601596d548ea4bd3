/*
 * Finds the program's folders from the running executable, environment variables and build-time
 * macros. It also wraps stat, statfs and std::filesystem for the small path queries the program
 * needs. Folder results end in '/', so callers append file names directly. Path splitting works on
 * '/' alone.
 */
#include "platform/Paths.h"

#include "platform/Text.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vexlo {

namespace fs = std::filesystem;

std::string IncludeTrailingSlash(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

std::string ProgramFolder() {
    std::error_code ec;
    // On Linux /proc/self/exe links to the executable; if it cannot be read, the current directory
    // stands in.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return IncludeTrailingSlash(fs::current_path(ec).string());
    return IncludeTrailingSlash(exe.parent_path().string());
}

std::string HomeFolder() {
    // An empty HOME counts as unset. The password database is tried next, then /tmp.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/tmp";
}

std::string SettingsFolder() {
    if (const char* dir = std::getenv("VEXLO_SETTINGS_DIR"); dir && *dir) {
        // The override folder is created if it is missing, and returned even if creating it fails.
        ForceDirectories(dir);
        return IncludeTrailingSlash(dir);
    }
    // An installed program never writes beside itself, even when run by root.
    std::string program = ProgramFolder();
    // A writable program folder is used only for an uninstalled tree, so a copy unpacked in a user
    // folder keeps its settings beside it.
    if (!RunsInstalled() && ::access(program.c_str(), W_OK) == 0) return program;
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        base = xdg;
    else
        base = HomeFolder() + "/.config";
    std::string folder = IncludeTrailingSlash(base) + "vexlo/";
    ForceDirectories(folder);
    return folder;
}

std::string InstalledDataFolder() {
    // Found from the program's own place first, so that a tree installed under another
    // prefix or staged in a DESTDIR reads its own files.
#ifdef VEXLO_DATA_FROM_PROGRAM
    std::string beside = fs::path(ProgramFolder() + VEXLO_DATA_FROM_PROGRAM).lexically_normal().string();
    if (DirectoryExists(beside)) return IncludeTrailingSlash(beside);
#endif
#ifdef VEXLO_DATA_DIR
    if (DirectoryExists(VEXLO_DATA_DIR)) return IncludeTrailingSlash(VEXLO_DATA_DIR);
#endif
    return std::string();
}

bool RunsInstalled() {
#ifdef VEXLO_DATA_FROM_PROGRAM
    return DirectoryExists(ProgramFolder() + VEXLO_DATA_FROM_PROGRAM);
#else
    return false;
#endif
}

std::string DataFilePath(const std::string& name) {
    std::string local = ProgramFolder() + name;
    if (FileExists(local)) return local;
    if (std::string installed = InstalledDataFolder(); !installed.empty() && FileExists(installed + name))
        return installed + name;
    // When neither place has the file, the program-folder path is still returned.
    return local;
}

std::string DefaultOutputFolder() { return HomeFolder() + "/videoconverter"; }

// stat follows links, so a directory, or a link to one, is not a file here.
bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    // Checks existence instead of ec, so a folder that already existed also gives true.
    return DirectoryExists(path);
}

std::string ExtractFileName(const std::string& path) {
    auto p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFilePath(const std::string& path) {
    auto p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string ExtractFileExt(const std::string& path) {
    std::string name = ExtractFileName(path);
    auto p = name.find_last_of('.');
    // Only the file name is searched, so "d.x/file" has no extension and ".bashrc" is all
    // extension.
    return p == std::string::npos ? std::string() : name.substr(p);
}

std::string ShortPath(const std::string& path, size_t longest, size_t head) {
    if (Utf8Length(path) <= longest) return path;
    // Example: "abcdefgh.mp4" has 12 characters; with longest 8 and head 3 it becomes "abc...mp4
    // ".
    return Utf8Left(path, head) + ".." + ExtractFileExt(path) + "  ";
}

std::string ExtractBaseName(const std::string& path) {
    std::string name = ExtractFileName(path);
    auto p = name.find_last_of('.');
    return p == std::string::npos ? name : name.substr(0, p);
}

long long FileSize(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

bool IsOnOpticalDisc(const std::string& path) {
    constexpr long kIso9660 = 0x9660, kUdf = 0x15013346;
    struct statfs fs {};
    // A failing statfs counts as not on a disc.
    if (::statfs(path.c_str(), &fs) != 0) return false;
    return fs.f_type == kIso9660 || fs.f_type == kUdf;
}

}  // namespace vexlo
