#include "listing_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace tarnwick {

namespace {

constexpr std::size_t kFileBufferSize = 64 * 1024;
constexpr int kLinksFollowedAtMost = 40;

#ifdef _WIN32
int WriteSome(int descriptor, const char* data, std::size_t size) {
    return _write(descriptor, data, static_cast<unsigned>(size));
}
int CloseDescriptor(int descriptor) { return _close(descriptor); }
int OpenInPlace(const std::filesystem::path& path) {
    int descriptor = -1;
    _wsopen_s(&descriptor, path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _SH_DENYWR,
              _S_IREAD | _S_IWRITE);
    return descriptor;
}
#else
int WriteSome(int descriptor, const char* data, std::size_t size) {
    return static_cast<int>(::write(descriptor, data, size));
}
int CloseDescriptor(int descriptor) { return ::close(descriptor); }
int OpenInPlace(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}
#endif

// The file a path names once its links are followed; it may not exist yet.
std::filesystem::path FollowLinks(std::filesystem::path path, std::error_code& error) {
    for (int i = 0; i < kLinksFollowedAtMost; ++i) {
        const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
        if (error || !std::filesystem::is_symlink(status)) {
            if (error == std::errc::no_such_file_or_directory) {
                error.clear();
            }
            return path;
        }
        const std::filesystem::path link = std::filesystem::read_symlink(path, error);
        if (error) {
            return path;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
    error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
    return path;
}

// A new file under a free name in folder, with the given permissions.
int CreateTemporary(const std::filesystem::path& folder, std::filesystem::perms permissions,
                    std::filesystem::path& name) {
#ifdef _WIN32
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        name = folder / (L".tarnwick-" + std::to_wstring(::_getpid()) + L"-" + std::to_wstring(attempt));
        int descriptor = -1;
        const int mode = (permissions & std::filesystem::perms::owner_write) != std::filesystem::perms::none
                             ? (_S_IREAD | _S_IWRITE)
                             : _S_IREAD;
        if (_wsopen_s(&descriptor, name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                      _SH_DENYWR, mode) == 0) {
            return descriptor;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    return -1;
#else
    std::string pattern = (folder.empty() ? std::filesystem::path(".") : folder) / ".tarnwick-XXXXXX";
    const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    name = pattern;
    if (::fchmod(descriptor, static_cast<mode_t>(permissions)) != 0) {
        const int saved = errno;
        ::close(descriptor);
        ::unlink(pattern.c_str());
        errno = saved;
        return -1;
    }
    return descriptor;
#endif
}

// What a newly created file would get: everything the process's umask allows.
std::filesystem::perms NewFilePermissions() {
#ifdef _WIN32
    return std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
#else
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<std::filesystem::perms>(0666 & ~mask);
#endif
}

bool IsWritable(const std::filesystem::path& path) {
#ifdef _WIN32
    return _waccess(path.c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

}  // namespace

ListingFile::~ListingFile() {
    Discard();
}

std::error_code ListingFile::Create(const std::filesystem::path& path) {
    buffer_.reserve(kFileBufferSize);
    target_ = FollowLinks(path, error_);
    if (error_) {
        return error_;
    }
    std::error_code statusError;
    const std::filesystem::file_status status = std::filesystem::status(target_, statusError);
    if (statusError && statusError != std::errc::no_such_file_or_directory) {
        return error_ = statusError;
    }
    errno = 0;
    if (std::filesystem::is_directory(status)) {
        return error_ = std::make_error_code(std::errc::is_a_directory);
    }
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        // A device, pipe or socket: nothing to keep, and nothing to rename over.
        descriptor_ = OpenInPlace(target_);
    } else {
        std::filesystem::perms permissions = NewFilePermissions();
        if (std::filesystem::exists(status)) {
            if (!IsWritable(target_)) {
                return error_ = LastSystemError();
            }
            permissions = status.permissions();
        }
        descriptor_ = CreateTemporary(target_.parent_path(), permissions, temporary_);
        if (descriptor_ < 0 && std::filesystem::exists(status)) {
            error_ = LastSystemError();
            failedFolder_ = target_.parent_path().empty() ? std::filesystem::path(".") : target_.parent_path();
            return error_;
        }
    }
    if (descriptor_ < 0) {
        error_ = LastSystemError();
    }
    return error_;
}

void ListingFile::WriteToListingFile(std::string_view line) {
    buffer_.append(line);
    buffer_.append(lineEnd_);
    if (buffer_.size() >= kFileBufferSize) {
        Flush();
    }
}

void ListingFile::Flush() {
    std::size_t written = 0;
    while (!error_ && descriptor_ >= 0 && written < buffer_.size()) {
        errno = 0;
        const int count = WriteSome(descriptor_, buffer_.data() + written, buffer_.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            error_ = LastSystemError();
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    buffer_.clear();
}

std::error_code ListingFile::Close() {
    Flush();
    if (descriptor_ >= 0) {
        errno = 0;
        if (CloseDescriptor(descriptor_) != 0 && !error_) {
            error_ = LastSystemError();
        }
        descriptor_ = -1;
    }
    if (!temporary_.empty() && !error_) {
        std::filesystem::rename(temporary_, target_, error_);
        if (!error_) {
            temporary_.clear();
        }
    }
    Discard();
    return error_;
}

void ListingFile::Discard() {
    if (descriptor_ >= 0) {
        CloseDescriptor(descriptor_);
        descriptor_ = -1;
    }
    // A listing that was not put in place leaves nothing behind.
    if (!temporary_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        temporary_.clear();
    }
}

}  // namespace tarnwick
