/*
 * Answers GET and HEAD for files below a root folder. The rest of the path is parsed into
 * segments, which are walked one by one from the root before the file is opened. The size of the
 * open file goes to parse_range, whose outcome picks status 200, 206 or 416. Bytes are read last,
 * and not at all for HEAD.
 */
#include "folder/service.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "folder/range.hpp"
#include "storage/paths.hpp"

namespace vq::folder {
namespace {

http::Response fail(int status, const std::string& message) {
  return http::json_response(status, {{"message", message}});
}

// The file's own bytes from `first`, `count` of them; nothing on a read failure.
std::optional<std::string> read_part(int fd, std::uint64_t first, std::uint64_t count) {
  std::string data(count, '\0');
  std::uint64_t done = 0;
  // pread may return fewer bytes than asked, so it is repeated from where it stopped. Zero means
  // the file ended early, which counts as a failure because the caller has already announced the
  // range.
  while (done < count) {
    ssize_t n = ::pread(fd, data.data() + done, count - done, static_cast<off_t>(first + done));
    if (n <= 0) return std::nullopt;
    done += static_cast<std::uint64_t>(n);
  }
  return data;
}

// Endings are compared case-sensitively; a name with none of these endings is left to the storage
// rules.
std::string type_for(const std::string& name) {
  auto ends = [&](const char* ext) {
    std::string e = ext;
    return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".json")) return "application/json";
  if (ends(".xml")) return "application/xml";
  if (ends(".gz") || ends(".tgz")) return "application/gzip";
  if (ends(".zip")) return "application/zip";
  if (ends(".sig") || ends(".bin") || ends(".AppImage")) return "application/octet-stream";
  return storage::content_type_for(name);
}

}  // namespace

// The handler keeps a pointer to this object, so the Service must outlive the router's use of it.
void Service::register_routes(http::Router& router) {
  router.add({"GET", "HEAD"}, prefix_ + "/", [this](const http::Request& r) { return serve(r); });
}

http::Response Service::serve(const http::Request& request) const {
  // Each segment decoded and checked like object names: no "..", no hidden names, no separators.
  auto object = storage::parse_object_path("root/" + request.route_rest);
  if (!object) return fail(404, "Not found");
  std::filesystem::path p = root_;
  struct stat st {};
  for (std::size_t i = 0; i < object->segments.size(); ++i) {
    p /= object->segments[i];
    bool last = i + 1 == object->segments.size();
    // lstat reports a symbolic link as itself, neither directory nor regular file, so a link at
    // any step below the root gives 404.
    if (::lstat(p.c_str(), &st) != 0 || (last ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))) {
      return fail(404, "Not found");
    }
  }
  // O_NOFOLLOW makes the open fail if the last name has become a link since the lstat.
  int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(404, "Not found");
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Asked of the descriptor, so the size belongs to the very file that is read.
  if (::fstat(fd, &st) != 0) return fail(500, "Could not read the file");
  auto size = static_cast<std::uint64_t>(st.st_size);
  const std::string* range_header = request.header("range");
  auto range = range_header ? parse_range(*range_header, size) : decltype(parse_range("", 0))(WholeFile{});
  http::Response r;
  r.headers.emplace_back("Content-Type", type_for(object->segments.back()));
  r.headers.emplace_back("Accept-Ranges", "bytes");
  r.headers.emplace_back("Cache-Control", "no-cache");
  if (std::holds_alternative<Unsatisfiable>(range)) {
    // This replaces the whole response, headers included, so Content-Range has to be added
    // afterwards.
    r = fail(416, "Range not satisfiable");
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  std::uint64_t first = 0, count = size;
  if (auto* br = std::get_if<ByteRange>(&range)) {
    first = br->first;
    // Both ends are inclusive: 70 to 99 is 30 bytes.
    count = br->last - br->first + 1;
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(br->first) + "-" +
                                                std::to_string(br->last) + "/" + std::to_string(size));
  }
  if (request.method == "HEAD") {
    // The body stays empty here, so the length a GET would have must be stated explicitly.
    r.headers.emplace_back("Content-Length", std::to_string(count));
    return r;
  }
  auto data = read_part(fd, first, count);
  if (!data) return fail(500, "Could not read the file");
  r.body = std::move(*data);
  return r;
}

}  // namespace vq::folder
