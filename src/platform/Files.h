#pragma once
// Files and folders. Paths are Windows paths with backslashes; the host build maps them onto its own.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace VDNB2::platform
{
struct FileAttributes
{
    bool isDirectory = false;
    bool isReadOnly = false;
};

/// The attributes of an existing file or folder; nothing when it does not exist.
std::optional<FileAttributes> ReadFileAttributes(const std::string& path);
/// Creates one folder; false when it exists already or cannot be made.
bool MakeDirectory(const std::string& path);
bool RemoveFile(const std::string& path);
/// Moves `from` onto `to` in one step, replacing `to` when it exists, and waits until the move is on disk.
bool MoveFileReplacing(const std::string& from, const std::string& to);
/// The system's error code of the calling thread's last failed call of the system; read it right after the call
/// of this header that failed, before anything else may change it.
uint32_t LastSystemError();

/// Opens a C stream with an fopen mode ("rt", "wt", "at", "rb", "wb", ...); null on failure.
std::FILE* OpenStream(const std::string& path, const char* mode);
/// Writes the stream's buffers and asks the system to put the file's data on disk.
bool FlushToDisk(std::FILE* file);

/// Opens the file for writing with all sharing denied, creating it empty when absent, and returns its size;
/// nothing when the open fails.
std::optional<int64_t> SizeOfFileCreatingIt(const std::string& path);

/// Where `PathFindExtensionA` would find the extension: the index of the last point of the file name,
/// or the length of the path when the file name has none.
std::size_t FindExtension(const std::string& path);
/// Where `PathFindFileNameA` would find the file name: the index after the last separator.
std::size_t FindFileName(const std::string& path);

enum class KnownFolder
{
    CommonAppData,
    LocalAppData,
    Desktop,
};
/// The folder's path without a trailing backslash; empty when the system cannot tell.
std::string GetFolderPath(KnownFolder folder);
} // namespace VDNB2::platform
