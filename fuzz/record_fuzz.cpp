// SPDX-License-Identifier: MIT
// Whole records from fuzzed keys, string fields, structured values, error texts and messages:
// one line, valid JSON, and every key and value in place, in order, decoding back to its input.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../internal/errors/error.hpp"
#include "../internal/logging/logger.hpp"
#include "fuzz_check.hpp"

namespace {

using nodepart::fuzz::Fail;
using nodepart::fuzz::ReplaceInvalidUtf8;
using Json = nlohmann::json;

// The top-level members of an object in document order, duplicates kept.
class Members : public nlohmann::json_sax<Json> {
 public:
  // Each pair is added when its key is read, with a null value that Place fills in once the value
  // is complete.
  std::vector<std::pair<std::string, Json>> members;

  bool null() override { return Scalar(nullptr); }
  bool boolean(bool v) override { return Scalar(v); }
  bool number_integer(number_integer_t v) override { return Scalar(v); }
  bool number_unsigned(number_unsigned_t v) override { return Scalar(v); }
  bool number_float(number_float_t v, const string_t&) override { return Scalar(v); }
  bool string(string_t& v) override { return Scalar(v); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(Json::object()); }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array()); }
  bool end_array() override { return Close(); }
  // A stack of one means the outermost object is the one open, so the key is a top-level member. A
  // deeper key waits in keys_ until its value is complete, since that value may itself hold
  // objects with keys of their own.
  bool key(string_t& k) override {
    if (stack_.size() == 1) {
      members.emplace_back(k, Json());
    } else {
      keys_.push_back(k);
    }
    return true;
  }
  // Returning false makes sax_parse return false, which the caller turns into a failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  bool Scalar(Json v) {
    Place(std::move(v));
    return true;
  }
  bool Open(Json v) {
    stack_.push_back(std::move(v));
    return true;
  }
  // A container joins its parent only when it ends. The outermost one has no parent and is
  // dropped, its members being recorded already.
  bool Close() {
    Json done = std::move(stack_.back());
    stack_.pop_back();
    if (!stack_.empty()) Place(std::move(done));
    return true;
  }
  // Puts a finished value where it belongs. For {"a":{"b":[1,2]}}, 1 and 2 go into the array on
  // top of the stack; when the array closes it is stored under "b", popped from keys_; when the
  // inner object closes the stack is back to one, so it becomes the value of "a".
  void Place(Json v) {
    if (stack_.size() == 1) {
      members.back().second = std::move(v);
    } else if (stack_.back().is_array()) {
      stack_.back().push_back(std::move(v));
    } else {
      stack_.back()[keys_.back()] = std::move(v);
      keys_.pop_back();
    }
  }
  std::vector<Json> stack_;
  std::vector<std::string> keys_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One file serves every input of the process, so each run has to leave it empty for the next.
  static const int fd = memfd_create("record", 0);
  if (fd < 0) return 0;
  FuzzedDataProvider in(data, size);
  const auto level = static_cast<nodepart::logging::Level>(in.ConsumeIntegralInRange<int>(0, 6));
  const nodepart::logging::Logger logger(fd);

  // Filled in the order the members must appear in the record: level, the fields, time, message.
  std::vector<std::pair<std::string, Json>> expected;
  std::size_t timeIndex = 0;
  expected.emplace_back("level", std::string(nodepart::logging::LevelName(level)));
  {
    nodepart::logging::Record record = logger.At(level);
    const int fields = in.ConsumeIntegralInRange<int>(0, 6);
    for (int i = 0; i < fields; ++i) {
      const int kind = in.ConsumeIntegralInRange<int>(0, 3);
      const std::string key = in.ConsumeRandomLengthString(64);
      const std::string value = in.ConsumeRandomLengthString(256);
      if (kind == 0) {
        record.Str(key, value);
        expected.emplace_back(ReplaceInvalidUtf8(key), ReplaceInvalidUtf8(value));
      } else if (kind == 1) {
        record.Err(nodepart::errors::Error(value));
        expected.emplace_back("error", ReplaceInvalidUtf8(value));
      } else if (kind == 2) {
        record.Value(key, value);
        expected.emplace_back(ReplaceInvalidUtf8(key), ReplaceInvalidUtf8(value));
      } else {
        const std::vector<std::string> list{value, key};
        record.Value(key, list);
        expected.emplace_back(ReplaceInvalidUtf8(key),
                              Json::array({ReplaceInvalidUtf8(value), ReplaceInvalidUtf8(key)}));
      }
    }
    const std::string message = in.ConsumeRemainingBytesAsString();
    record.Msg(message);
    // With two fields, expected holds three entries here, so time is at index 3.
    timeIndex = expected.size();
    expected.emplace_back("time", nullptr);
    if (!message.empty()) expected.emplace_back("message", ReplaceInvalidUtf8(message));
  }

  std::string line;
  char chunk[8192];
  ssize_t n;
  // pread takes its own offset, so reading does not depend on where the logger's writes left the
  // file position.
  for (off_t at = 0; (n = pread(fd, chunk, sizeof chunk, at)) > 0; at += n) {
    line.append(chunk, static_cast<std::size_t>(n));
  }
  // Truncating does not move the file position; without the seek the next record would be written
  // after a gap of zero bytes.
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) Fail("cannot reset memfd", line);

  if (line.empty() || line.back() != '\n') Fail("record does not end in a line feed", line);
  line.pop_back();
  if (line.find('\n') != std::string::npos) Fail("record spans lines", line);
  Members sax;
  if (!Json::sax_parse(line, &sax)) Fail("record does not parse", line);
  // Equal sizes make the indexing below valid. Fuzzed keys may repeat or equal "level" or "time",
  // so a parser that merged duplicates would miscount.
  if (sax.members.size() != expected.size()) Fail("wrong number of fields", line);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (sax.members[i].first != expected[i].first) Fail("wrong key", line);
    // The clock's text is not known in advance, so only its type and position are checked.
    if (i == timeIndex) {
      if (!sax.members[i].second.is_string()) Fail("time is not a string", line);
      continue;
    }
    if (sax.members[i].second != expected[i].second) Fail("wrong value", line);
  }
  return 0;
}
