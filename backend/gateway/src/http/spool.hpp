#pragma once
// A request body kept on disk while it arrives (file uploads), so that large bodies never sit in the
// gateway's memory. The file has no name: it goes away with its descriptor, whichever way the request
// ends (served, refused for its size, or the client gone midway).
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vq::http {

// Writes all `n` bytes to `fd`, going on after interruptions and short writes; false on an error.
bool write_all(int fd, const char* p, std::size_t n);

class SpoolFile {
 public:
  // A new empty file in `dir` (which must exist); nothing when it cannot be made.
  static std::unique_ptr<SpoolFile> create(const std::filesystem::path& dir);
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  bool append(const void* data, std::size_t n);
  std::uint64_t size() const { return size_; }
  // Up to `n` bytes from `offset` (fewer at the end); nothing on a read error.
  std::optional<std::string> read(std::uint64_t offset, std::size_t n) const;
  // Copies `length` bytes from `offset` to the end of the open file `out`.
  bool copy_to(int out, std::uint64_t offset, std::uint64_t length) const;

 private:
  explicit SpoolFile(int fd) : fd_(fd) {}
  int fd_;
  std::uint64_t size_ = 0;
};

}  // namespace vq::http
