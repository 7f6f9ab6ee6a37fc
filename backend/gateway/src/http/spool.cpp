/*
 * Keeps bytes in an unnamed temporary file, appended in order and read back from a given offset.
 * Appends move the descriptor's own file position, while reads go through pread with an explicit
 * offset and leave it alone, so the two can alternate. size_ counts the bytes of successful
 * appends and bounds both ways of reading.
 */
#include "http/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vq::http {

bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

std::unique_ptr<SpoolFile> SpoolFile::create(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // Filesystems without unnamed files: a named one, unlinked at once.
    std::string name = (dir / ".spool-XXXXXX").string();
    // mkostemp replaces the X's inside `name` itself, so the unlink below gets the path really
    // created.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
  }
  return std::unique_ptr<SpoolFile>(new SpoolFile(fd));
}

SpoolFile::~SpoolFile() {
  ::close(fd_);
}

bool SpoolFile::append(const void* data, std::size_t n) {
  if (!write_all(fd_, static_cast<const char*>(data), n)) return false;
  size_ += n;
  return true;
}

std::optional<std::string> SpoolFile::read(std::uint64_t offset, std::size_t n) const {
  if (offset >= size_) return std::string();
  // The check above keeps this subtraction from wrapping: with 10 bytes stored, offset 8 and n 5
  // give 2.
  if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
  std::string out(n, '\0');
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, out.data() + got, n - got, static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    got += static_cast<std::size_t>(r);
  }
  return out;
}

bool SpoolFile::copy_to(int out, std::uint64_t offset, std::uint64_t length) const {
  // Unlike read(), a range past the end is refused, not shortened. Comparing with the remainder
  // avoids an overflow in offset + length.
  if (offset > size_ || length > size_ - offset) return false;
  std::vector<char> buffer(256 * 1024);
  while (length > 0) {
    std::size_t want = length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
    ssize_t r = ::pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (!write_all(out, buffer.data(), static_cast<std::size_t>(r))) return false;
    offset += static_cast<std::uint64_t>(r);
    length -= static_cast<std::uint64_t>(r);
  }
  return true;
}

}  // namespace vq::http
