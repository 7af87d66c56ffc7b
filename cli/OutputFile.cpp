#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace torvale::cli {
namespace fs = std::filesystem;
namespace {

std::string CannotWrite(const std::string& path, const std::string& reason)
{
    return "cannot write '" + path + "': " + reason;
}

// Where the bytes finally go: a link is followed, so that it keeps pointing at the new file.
std::string Target(const std::string& path)
{
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(path, error))) {
        const fs::path resolved = fs::weakly_canonical(path, error);
        if (!error)
            return resolved.string();
    }
    return path;
}

// A new file with a name of its own in the folder of target, open for writing; -1 with errno set
// when the folder takes none.
int NewFileBeside(const std::string& target, std::string& name)
{
    const fs::path folder = fs::path(target).parent_path();
    name = (folder.empty() ? fs::path(".") : folder) / ".torvale-XXXXXX";
    return mkstemp(name.data());
}

// The permissions a file created in the ordinary way would get, or those of the file replaced.
mode_t ModeFor(const std::string& target)
{
    struct stat existing{};
    if (stat(target.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::string ProbeOutputFile(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (status.type() != fs::file_type::not_found) {
        if (error)
            return CannotWrite(path, error.message());
        if (!fs::is_regular_file(status))
            return CannotWrite(path, "not a regular file");
        if (access(path.c_str(), W_OK) != 0)
            return CannotWrite(path, std::strerror(errno));
    }
    std::string name;
    const int fd = NewFileBeside(Target(path), name);
    if (fd < 0)
        return CannotWrite(path, std::strerror(errno));
    close(fd);
    unlink(name.c_str());
    return {};
}

std::string ReplaceFile(const std::string& path, std::string_view bytes)
{
    const std::string target = Target(path);
    std::string name;
    const int fd = NewFileBeside(target, name);
    if (fd < 0)
        return CannotWrite(path, std::strerror(errno));
    int failure = 0;
    if (fchmod(fd, ModeFor(target)) != 0)
        failure = errno;
    for (std::size_t written = 0; !failure && written < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR)
            failure = errno;
        else if (n > 0)
            written += static_cast<std::size_t>(n);
    }
    if (!failure && fsync(fd) != 0 && errno != EINVAL)
        failure = errno;
    if (close(fd) != 0 && !failure)
        failure = errno;
    if (!failure && std::rename(name.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure) {
        unlink(name.c_str());
        return CannotWrite(path, std::strerror(failure));
    }
    return {};
}

} // namespace torvale::cli
