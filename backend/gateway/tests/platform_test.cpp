/*
 * Tests the rules behind file uploads: reading multipart forms, stopping a part that grows too
 * large while it arrives, and smaller rules for file names, emails, file types and addresses.
 * parse_form_data goes through a whole body by way of a read callback and gives each part as an
 * offset and size into it. FormPartWatch gets such a body in pieces and says no once a part is
 * over its limit. Both have to agree on what a delimiter is, so both are fed near misses of one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/form_data.hpp"
#include "platform/service.hpp"

using vq::platform::accepted_file_type;
using vq::platform::address_base;
using vq::platform::FormPartWatch;
using vq::platform::normalized_email;
using vq::platform::parse_form_data;
using vq::platform::safe_file_name;

TEST(FormData, ReadsFieldsAndFilesWithTheirNamesAndTypes) {
  // The second part has a header name in lower case, an escaped quote and a semicolon inside the
  // quoted file name, and a content line that starts like the boundary. The third has two file
  // names and no content.
  std::string body =
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"upload_id\"\r\n\r\n"
      "e0000000-0000-4000-8000-000000000001\r\n"
      "--XyZ\r\n"
      "content-disposition: form-data; name=\"file\"; filename=\"inf\\\"orme; final.PDF\"\r\n"
      "Content-Type: Application/PDF; charset=binary\r\n\r\n"
      "%PDF\r\n--X not the boundary\r\n"
      "--XyZ\r\n"
      "Content-Disposition: form-data; name=\"other\"; filename=\"a.txt\"; "
      "filename*=UTF-8''na%C3%AFve.txt\r\n\r\n"
      "\r\n"
      "--XyZ--\r\n";
  // Searched a few bytes at a time too, so that delimiters straddle the reads.
  for (std::size_t window :
       {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 18}) {
    // A delimiter with its line break is 7 bytes: windows of 1 and 3 cannot hold it, 7 holds it
    // exactly, and the largest takes the whole body at once.
    SCOPED_TRACE(window);
    auto read = [&](std::uint64_t offset, std::size_t n) -> std::optional<std::string> {
      return offset >= body.size() ? std::string() : body.substr(offset, n);
    };
    auto parts = parse_form_data("multipart/form-data; boundary=\"XyZ\"", body.size(), read, window);
    ASSERT_TRUE(parts);
    // Parts carry positions, not content, so the bytes are cut from the body here.
    auto data = [&](std::size_t i) { return body.substr((*parts)[i].offset, (*parts)[i].size); };
    ASSERT_EQ(parts->size(), 3u);
    EXPECT_EQ((*parts)[0].name, "upload_id");
    EXPECT_FALSE((*parts)[0].filename);
    EXPECT_EQ(data(0), "e0000000-0000-4000-8000-000000000001");
    EXPECT_EQ((*parts)[1].name, "file");
    // The backslash is dropped, and the semicolon does not end the name because it stands inside
    // the quotes.
    EXPECT_EQ((*parts)[1].filename, "inf\"orme; final.PDF");
    // Lower-cased, and without the charset parameter.
    EXPECT_EQ((*parts)[1].content_type, "application/pdf");
    // The line break right before a delimiter belongs to the delimiter; the one inside the content
    // stays.
    EXPECT_EQ(data(1), "%PDF\r\n--X not the boundary");
    // `filename*` wins over the plain `filename` and is percent-decoded into UTF-8 bytes.
    EXPECT_EQ((*parts)[2].filename, "na\xC3\xAFve.txt");
    EXPECT_EQ(data(2), "");
  }
}

TEST(FormData, RefusesMalformedBodies) {
  // A well-formed part for boundary `b`, so that a case built on it is refused for its own reason.
  const std::string ok_part = "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n";
  struct Case {
    const char* content_type;
    std::string body;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"application/json", ok_part + "--b--"},
           {"multipart/form-data", ok_part + "--b--"},                               // no boundary
           {"multipart/form-data; boundary=b", ok_part},                             // never closed
           {"multipart/form-data; boundary=b", "garbage"},                           // no delimiter at all
           {"multipart/form-data; boundary=b", "--b\r\nname: x\r\n\r\nx\r\n--b--"},  // no disposition
           {"multipart/form-data; boundary=b", "--b\r\nContent-Disposition: form-data\r\nx"},  // headers cut
           {"multipart/form-data; boundary=b", "--bXX"},
           {"multipart/form-data; boundary=b",
            [] {  // more parts than any upload form has
              std::string many;
              // Each of the 17 parts is fine; it is their number that is refused.
              for (int i = 0; i < 17; ++i)
                many += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n";
              return many + "--b--";
            }()},
       }) {
    EXPECT_FALSE(parse_form_data(c.content_type, c.body)) << c.content_type << " / " << c.body;
  }
  // A delimiter that does not open a line is none: all before the closing one is preamble, as the
  // streaming watch counts it.
  auto preamble = parse_form_data("multipart/form-data; boundary=b", "x" + ok_part + "--b--");
  // Zero parts is a success with an empty list, not a refusal.
  ASSERT_TRUE(preamble);
  EXPECT_TRUE(preamble->empty());
}

TEST(FormData, WatchRefusesAPartPastItsLimitAsItArrives) {
  // Parts of 10 bytes at most. `refused_within`: the bytes of the body after which the watch must have
  // said no (the part's 11th content byte plus what could still be a delimiter); 0: it never may.
  const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a\"\r\n\r\n";
  const std::string end = "\r\n--XyZ--\r\n";
  const std::string small = "--XyZ\r\nContent-Disposition: form-data; name=\"upload_id\"\r\n\r\nid\r\n";
  struct Case {
    const char* name;
    std::string body;
    std::size_t refused_within;
  };
  // 7 bytes. Up to 6 bytes at the end of what has arrived may still turn out to begin a delimiter,
  // so the refusal may come that much after the 11th content byte: hence `delimiter - 1` below.
  const std::size_t delimiter = std::string("\r\n--XyZ").size();
  // The near miss `\r\n--Xyaaaa` is itself 10 bytes, so it must count as content and just fit. In
  // the endless file any `\r` could open a delimiter, yet that must not put off the refusal. Text
  // before the first delimiter counts against the limit too.
  for (const Case& c : std::initializer_list<Case>{
           {"exactly the limit", head + std::string(10, 'a') + end, 0},
           {"a field, then a file at the limit", small + head + std::string(10, 'a') + end, 0},
           {"content that begins like a delimiter", head + "\r\n--Xyaaaa" + end, 0},
           {"a part one byte over", head + std::string(11, 'a') + end, head.size() + 11 + delimiter - 1},
           {"a field, then a file one over", small + head + std::string(11, 'a') + end,
            small.size() + head.size() + 11 + delimiter - 1},
           {"a file that never ends", head + std::string(100, '\r'), head.size() + 11 + delimiter - 1},
           {"a preamble past the limit", std::string(20, 'p') + head + "x" + end, 20},
       }) {
    // In pieces of every size up to past a delimiter, so that delimiters straddle them, and whole.
    std::vector<std::size_t> pieces;
    for (std::size_t piece = 1; piece <= 16; ++piece) pieces.push_back(piece);
    pieces.push_back(c.body.size());
    for (std::size_t piece : pieces) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      auto watch = FormPartWatch::for_content_type("multipart/form-data; boundary=\"XyZ\"", 10);
      ASSERT_TRUE(watch);
      std::size_t fed = 0;
      bool refused = false;
      while (fed < c.body.size() && !refused) {
        std::size_t n = std::min(piece, c.body.size() - fed);
        // Feeding stops at the first refusal, so `fed` then holds the bytes given up to and
        // including the deciding piece.
        refused = !watch->feed(std::string_view(c.body).substr(fed, n));
        fed += n;
      }
      if (c.refused_within == 0) {
        EXPECT_FALSE(refused);
      } else {
        EXPECT_TRUE(refused);
        // The watch can answer only once per piece, so `fed` may run past the deciding byte by up
        // to `piece - 1`, which is 15 for pieces of 16.
        EXPECT_LE(fed, c.refused_within + piece - 1);
        EXPECT_FALSE(watch->feed("--XyZ--"));  // and stays refused
      }
    }
  }
  // Without a form type and a boundary there is no delimiter to look for, so no watch is made.
  EXPECT_FALSE(FormPartWatch::for_content_type("application/octet-stream", 10));
  EXPECT_FALSE(FormPartWatch::for_content_type("multipart/form-data", 10));
}

TEST(PlatformRules, StoredFileNames) {
  struct Case {
    const char* chosen;
    std::string stored;
  };
  // What follows the last slash or backslash is kept; leading dots, outer spaces and control
  // characters go, while the space in `foto 1.png` stays. When nothing is left the name becomes
  // `archivo`.
  for (const Case& c : std::initializer_list<Case>{
           {"informe.pdf", "informe.pdf"},
           {"C:\\Users\\ana\\foto 1.png", "foto 1.png"},
           {"../../etc/passwd", "passwd"},
           {".bashrc", "bashrc"},
           {"  ..  ", "archivo"},
           {"", "archivo"},
           {"a\x01\nb.txt", "ab.txt"},
       }) {
    EXPECT_EQ(safe_file_name(c.chosen), c.stored) << c.chosen;
  }
  std::string long_name(199, 'a');
  // The first accented letter takes bytes 200 and 201. Keeping 200 bytes would leave half of it,
  // so the name ends after the 199 letters, and the `.txt` is lost as well.
  long_name += "\xC3\xA9\xC3\xA9.txt";  // the 200-byte cut falls inside a character
  EXPECT_EQ(safe_file_name(long_name), std::string(199, 'a'));
}

TEST(PlatformRules, EmailsAndFileTypes) {
  EXPECT_EQ(normalized_email("  Luis.Ortega@Example.TEST "), "luis.ortega@example.test");
  // Refused are a missing or second @, nothing before it, a space inside, and a domain with no
  // dot, nothing before the dot or a single letter after it.
  for (const char* bad : {"", "luis", "@x.es", "a@b@c.es", "a b@c.es", "a@c.e", "a@.es", "a@ces"}) {
    EXPECT_FALSE(normalized_email(bad)) << bad;
  }
  EXPECT_TRUE(accepted_file_type("image/PNG"));
  EXPECT_TRUE(accepted_file_type("application/vnd.openxmlformats-officedocument.wordprocessingml.document"));
  // image/svg+xml is refused although image/png passes: the part before the slash does not decide
  // alone.
  for (const char* bad : {"application/zip", "application/octet-stream", "text/html", "image/svg+xml", ""}) {
    EXPECT_FALSE(accepted_file_type(bad)) << bad;
  }
}

TEST(PlatformRules, SignedAddressesNameTheLoopbackPortTheCallerReached) {
  // The fallback address. Only its port may be replaced, and only when the Host header is exactly
  // this host, a colon and a port from 1 to 65535.
  const std::string bound = "http://127.0.0.1:40001";
  struct Case {
    const char* host;  // nullptr: no Host header
    const char* base;
  };
  const Case cases[] = {
      {"127.0.0.1:54321", "http://127.0.0.1:54321"},
      {"127.0.0.1:40001", "http://127.0.0.1:40001"},
      {nullptr, "http://127.0.0.1:40001"},
      {"127.0.0.1", "http://127.0.0.1:40001"},
      {"evil.test:54321", "http://127.0.0.1:40001"},
      {"localhost:54321", "http://127.0.0.1:40001"},
      {"[::1]:54321", "http://127.0.0.1:40001"},
      {"127.0.0.1:0", "http://127.0.0.1:40001"},
      {"127.0.0.1:65536", "http://127.0.0.1:40001"},
      {"127.0.0.1:123456", "http://127.0.0.1:40001"},
      {"127.0.0.1:54321/x", "http://127.0.0.1:40001"},
      {"127.0.0.1:+5432", "http://127.0.0.1:40001"},
      {"x@127.0.0.1:54321", "http://127.0.0.1:40001"},
      {"127.0.0.1:54321@evil.test:1", "http://127.0.0.1:40001"},
  };
  for (const auto& c : cases) {
    const std::string h = c.host ? c.host : "";
    EXPECT_EQ(address_base(c.host ? &h : nullptr, bound), c.base) << h;
  }
  // The same header fell back above, where the bound host was 127.0.0.1. Here it matches the bound
  // host, so its port is taken over and the brackets stay.
  const std::string v6 = "[::1]:54321";
  EXPECT_EQ(address_base(&v6, "http://[::1]:40001"), "http://[::1]:54321");
}
