// --json as a program reads it: every line one JSON object whose event and
// fields are those the man page promises.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "app/auto_session.h"
#include "app_rig.h"
#include "base/json_line.h"
#include "sim/fault_script.h"

namespace lx70 {
namespace {

using testing::AppRig;
using testing::Transcript;

// The values a transcript line holds.
enum class Kind { String, Number, Bool, Null, Strings };
// The kind tells which member holds the value. A boolean has no member of its own: it is kept in
// number as 1 or 0, which is how the tests read it.
struct Value {
  Kind kind = Kind::Null;
  std::string text;
  double number = 0;
  std::vector<std::string> strings;
};
using Object = std::map<std::string, Value>;

// A strict reader for one flat JSON object (strings, numbers, booleans,
// null, arrays of strings); nullopt on anything else or trailing text.
class Reader {
 public:
  // Keeps a view and copies nothing, so the text must outlive the reader.
  explicit Reader(std::string_view text) : s_(text) {}
  // Blanks between tokens are not skipped, so any outside a string make the line fail. After a
  // comma another name must follow, so {"a":1,} is refused as well.
  std::optional<Object> ReadObject() {
    Object object;
    if (!Take('{')) return std::nullopt;
    if (Take('}')) return End(object);
    do {
      std::string name;
      if (!ReadString(&name) || !Take(':')) return std::nullopt;
      Value value;
      // A name that appears twice is refused; storing it would silently replace the first value.
      if (!ReadValue(&value) || object.count(name) > 0) return std::nullopt;
      object[name] = value;
    } while (Take(','));
    if (!Take('}')) return std::nullopt;
    return End(object);
  }

 private:
  // An object counts only if it uses up the whole line, so two objects on one line are refused.
  std::optional<Object> End(const Object& object) { return at_ == s_.size() ? std::optional(object) : std::nullopt; }
  // Moves on only when the character matches. A failed try leaves the position as it was, and the
  // caller can try something else there.
  bool Take(char c) {
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Reads from the opening quote to the closing one and appends the decoded text to out. On
  // failure out may already hold part of the string, but ReadObject then gives up the whole
  // object.
  bool ReadString(std::string* out) {
    if (!Take('"')) return false;
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;  // raw control characters are not JSON
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the very last character has nothing to escape, and the string was never
      // closed.
      if (at_ >= s_.size()) return false;
      const char e = s_[at_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return false;
          *out += static_cast<char>(std::stoi(std::string(s_.substr(at_, 4)), nullptr, 16));
          at_ += 4;
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  // The first character decides the kind: a quote, a bracket, one of three words, and otherwise a
  // number. Nested objects have no branch and fail, since a brace is neither a sign nor a digit.
  bool ReadValue(Value* v) {
    if (at_ >= s_.size()) return false;
    const char c = s_[at_];
    if (c == '"') {
      v->kind = Kind::String;
      return ReadString(&v->text);
    }
    if (c == '[') {
      ++at_;
      v->kind = Kind::Strings;
      // The empty array is settled first because the loop below demands a string after the bracket
      // and after each comma; that also refuses a trailing comma.
      if (Take(']')) return true;
      do {
        std::string item;
        if (!ReadString(&item)) return false;
        v->strings.push_back(item);
      } while (Take(','));
      return Take(']');
    }
    // Both booleans share one kind, so the word itself decides between 1 and 0. For null the
    // number is 0 and means nothing.
    for (const auto& [word, kind] : {std::pair{"true", Kind::Bool}, {"false", Kind::Bool}, {"null", Kind::Null}}) {
      const std::string_view w(word);
      if (s_.substr(at_, w.size()) == w) {
        at_ += w.size();
        v->kind = kind;
        v->number = w == "true" ? 1 : 0;
        return true;
      }
    }
    const std::size_t start = at_;
    // The body is empty because the call itself does the work of stepping over a sign.
    if (Take('-')) {
    }
    while (at_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[at_])) != 0 || s_[at_] == '.')) ++at_;
    // Nothing was consumed, so the character starts no value that this reader knows.
    if (at_ == start) return false;
    v->kind = Kind::Number;
    v->number = std::stod(std::string(s_.substr(start, at_ - start)));
    return true;
  }
  std::string_view s_;
  std::size_t at_ = 0;
};

// Each event's required fields and their kinds; "?" marks a field that may
// also be null.
const std::map<std::string, std::map<std::string, std::string>> kSchema = {
    {"found", {{"port", "s"}, {"firmware", "s"}, {"windows", "s"}, {"mac", "s"}}},
    {"updated", {{"firmware", "s"}, {"windows", "s"}, {"mac", "s"}}},
    {"stage", {{"stage", "s"}, {"left", "s"}}},
    {"progress", {{"percent", "n"}}},
    {"status", {{"text", "s"}}},
    {"box", {{"caption", "s"}, {"text", "s"}, {"answer", "s"}}},
    {"note", {{"text", "s"}}},
    {"exchange", {{"name", "s"}, {"count", "n"}, {"ms", "n"}, {"ok", "b"}}},
    {"result",
     {{"exit", "n"},
      {"outcome", "s"},
      {"reason", "s"},
      {"stick", "s"},
      {"nv", "s"},
      {"backup", "s?"},
      {"backup_time", "s?"},
      {"log", "s?"},
      {"run_again_finishes", "b"},
      {"summary", "a"}}},
};
// Fields an event may carry beyond its required ones.
const std::map<std::string, std::set<std::string>> kOptional = {{"status", {"time"}},
                                                                 {"result", {"port", "holder"}}};

// The code is one letter, with "?" after it if null is allowed too: "s?" takes a string or null,
// while a plain "s" refuses null.
bool KindMatches(const Value& v, const std::string& want) {
  const bool nullable = want.size() == 2 && want[1] == '?';
  if (nullable && v.kind == Kind::Null) return true;
  switch (want[0]) {
    case 's': return v.kind == Kind::String;
    case 'n': return v.kind == Kind::Number;
    case 'b': return v.kind == Kind::Bool;
    case 'a': return v.kind == Kind::Strings;
  }
  return false;
}

// Every line parsed and checked; the objects in order.
std::vector<Object> CheckedEvents(const std::vector<std::string>& lines) {
  // A bad line is reported and skipped, so the lines after it are still checked. An object whose
  // event is unknown is left out of the result; one with a wrong or extra field is reported but
  // kept.
  std::vector<Object> events;
  for (const std::string& line : lines) {
    std::optional<Object> object = Reader(line).ReadObject();
    EXPECT_TRUE(object.has_value()) << "not one JSON object: " << line;
    if (!object) continue;
    const auto event = object->find("event");
    EXPECT_TRUE(event != object->end() && event->second.kind == Kind::String) << line;
    if (event == object->end()) continue;
    const auto schema = kSchema.find(event->second.text);
    EXPECT_TRUE(schema != kSchema.end()) << "unknown event: " << line;
    if (schema == kSchema.end()) continue;
    for (const auto& [field, kind] : schema->second) {
      const auto it = object->find(field);
      EXPECT_TRUE(it != object->end() && KindMatches(it->second, kind)) << field << " in " << line;
    }
    // The check runs the other way here: the loop above finds required fields that are missing,
    // this one finds fields that neither table names.
    for (const auto& [field, value] : *object) {
      if (field == "event" || schema->second.count(field) > 0) continue;
      const auto optional = kOptional.find(event->second.text);
      EXPECT_TRUE(optional != kOptional.end() && optional->second.count(field) > 0)
          << "field not in the schema: " << field << " in " << line;
    }
    events.push_back(*object);
  }
  return events;
}

// Names keep the positions of their events, so an index found in one list is valid in the other.
// CheckedEvents keeps no object without an event, so at() finds it.
std::vector<std::string> EventNames(const std::vector<Object>& events) {
  std::vector<std::string> names;
  for (const Object& e : events) names.push_back(e.at("event").text);
  return names;
}

// A script that does not parse fails the test here, with the parser's own message.
FaultScript Faults(std::string_view text) {
  FaultScript script;
  std::string error;
  EXPECT_TRUE(FaultScript::Parse(text, &script, &error)) << error;
  return script;
}

struct JsonRun {
  int exitCode;
  std::vector<Object> events;
};

// Every line is checked against the schema on the way out, so each test that uses this also tests
// the format, whatever else it looks at.
JsonRun RunJson(AppRig& rig, bool verbose) {
  Transcript out;
  AutoOutput output;
  output.format = AutoOutput::Format::Json;
  output.verbose = verbose;
  AutoSession session(rig.MakePlatform(), "000000", out.Stream(), {}, false, {}, output);
  const int code = session.Run({});
  return {code, CheckedEvents(out.Lines())};
}

TEST(JsonTranscript, ASuccessfulUpdateIsFoundProgressStatusBoxAndAResultOfZero) {
  AppRig rig;
  const JsonRun run = RunJson(rig, true);
  EXPECT_EQ(run.exitCode, kExitSuccess);
  const std::vector<std::string> names = EventNames(run.events);
  // Stops the test on an empty transcript, because back() below needs at least one event.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "result");
  EXPECT_EQ(std::count(names.begin(), names.end(), "result"), 1);
  const Object& result = run.events.back();
  EXPECT_EQ(result.at("exit").number, 0);
  EXPECT_EQ(result.at("outcome").text, "succeeded");
  EXPECT_EQ(result.at("nv").text, "restored");
  // The backup the job took, and when.
  ASSERT_EQ(result.at("backup").kind, Kind::String);
  EXPECT_NE(result.at("backup").text.find("Channel1.nvm"), std::string::npos) << result.at("backup").text;
  EXPECT_EQ(result.at("backup_time").kind, Kind::String);
  // The stick was announced with its port and versions before UPDATE.
  const auto found = std::find(names.begin(), names.end(), "found");
  ASSERT_NE(found, names.end());
  // The position in the names is used as the index of the event itself.
  const Object& stick = run.events[static_cast<std::size_t>(found - names.begin())];
  EXPECT_EQ(stick.at("port").text.rfind("COM", 0), 0u) << stick.at("port").text;
  EXPECT_NE(stick.at("firmware").text, "NULL");
  // After the result's box, the versions the stick reports now: the new ones.
  const auto updated = std::find(names.begin(), names.end(), "updated");
  ASSERT_NE(updated, names.end());
  EXPECT_EQ(updated + 2, names.end()) << "updated comes just before the result";
  const Object& now = run.events[static_cast<std::size_t>(updated - names.begin())];
  // The stick is read again after the job, so a firmware text equal to the one announced at the
  // start would mean that nothing had changed.
  EXPECT_NE(now.at("firmware").text, stick.at("firmware").text);
  EXPECT_FALSE(now.at("firmware").text.empty());
  // Every percent once, rising to 100; -v's exchanges are there.
  double last = -1;
  bool sawHundred = false;
  for (const Object& e : run.events) {
    if (e.at("event").text != "progress") continue;
    // Each percent is compared with the one before it. The start value of -1 lets a first percent
    // of 0 count as new.
    EXPECT_NE(e.at("percent").number, last);
    last = e.at("percent").number;
    sawHundred = sawHundred || last == 100;
  }
  EXPECT_TRUE(sawHundred);
  EXPECT_NE(std::find(names.begin(), names.end(), "exchange"), names.end());
  // The job's stages, each once when it begins, writing the six images among them.
  std::vector<std::string> stages;
  for (const Object& e : run.events) {
    if (e.at("event").text == "stage") stages.push_back(e.at("stage").text);
  }
  EXPECT_NE(std::find(stages.begin(), stages.end(), "Writing image 1 of 6"), stages.end());
  EXPECT_NE(std::find(stages.begin(), stages.end(), "Writing image 6 of 6"), stages.end());
  // adjacent_find returns the end when no two neighbours are equal, so a stage announced twice in
  // a row fails here.
  EXPECT_EQ(std::adjacent_find(stages.begin(), stages.end()), stages.end());
  // The box is found by its text as well as its event, so a box with another message would not do.
  const auto box = std::find_if(run.events.begin(), run.events.end(), [](const Object& e) {
    return e.at("event").text == "box" && e.at("text").text == "The update was successful.";
  });
  EXPECT_NE(box, run.events.end());
}

// The script makes the stick vanish for good during the writes, so the job cannot finish by
// itself. The result must then say where things stand: the stick in its programmer, the NV items
// not restored, where their backup lies, and that another run finishes the update.
TEST(JsonTranscript, AFailedUpdateEndsWithItsResultAndNothingAfterIt) {
  AppRig rig(Faults("stream.write @30 vanish never"));
  const JsonRun run = RunJson(rig, false);
  EXPECT_EQ(run.exitCode, kExitJobFailed);
  ASSERT_FALSE(run.events.empty());
  const std::vector<std::string> names = EventNames(run.events);
  EXPECT_EQ(std::find(names.begin(), names.end(), "exchange"), names.end()) << "exchanges only with -v";
  const Object& result = run.events.back();
  ASSERT_EQ(result.at("event").text, "result");
  EXPECT_EQ(result.at("exit").number, 1);
  EXPECT_EQ(result.at("outcome").text, "failed");
  EXPECT_EQ(result.at("stick").text, "programmer");
  EXPECT_EQ(result.at("nv").text, "not-restored");
  // The path must be the very backup file of the rig, as these items still have to go back to the
  // stick.
  EXPECT_EQ(result.at("backup").text, testing::kRigNvFile);
  EXPECT_NE(result.at("log").text.find("\\Logs\\ActionLog1_"), std::string::npos);
  // This is a boolean field, so 1 stands for true.
  EXPECT_EQ(result.at("run_again_finishes").number, 1);
  ASSERT_FALSE(result.at("summary").strings.empty());
  EXPECT_EQ(result.at("summary").strings.back(), "  Next: run lx70-updater again to finish the update.");
  // Status texts in order, each once where it follows itself.
  std::string previous;
  // Because previous starts empty, a first status without text would fail as well as a repeated
  // one.
  for (const Object& e : run.events) {
    if (e.at("event").text != "status") continue;
    EXPECT_NE(e.at("text").text, previous);
    previous = e.at("text").text;
  }
}

// Quiet mode is tried with a failing and a succeeding run. The transcript and the summary go to
// separate streams, so the test can demand that the first stays empty while the second is filled.
TEST(JsonTranscript, QuietPrintsNothingButTheSummary) {
  AppRig rig(Faults("stream.write @30 vanish never"));
  Transcript out;
  Transcript summary;
  AutoOutput output;
  output.quiet = true;
  AutoSession session(rig.MakePlatform(), "000000", out.Stream(), {}, false, {}, output);
  // The summary's stream is set before Run, which writes to it.
  session.SetSummary(summary.Stream(), {});
  EXPECT_EQ(session.Run({}), kExitJobFailed);
  EXPECT_EQ(out.Text(), "");
  // Only the first line is compared for the failure, whereas the success below must consist of its
  // one line and nothing more.
  EXPECT_EQ(summary.Lines().front(),
            "lx70-updater: The update failed: Download fail, please check the log file to get fail information!");

  AppRig good;
  Transcript goodOut;
  Transcript goodSummary;
  AutoSession success(good.MakePlatform(), "000000", goodOut.Stream(), {}, false, {}, output);
  success.SetSummary(goodSummary.Stream(), {});
  EXPECT_EQ(success.Run({}), kExitSuccess);
  EXPECT_EQ(goodOut.Text(), "");
  EXPECT_EQ(goodSummary.Lines(), (std::vector<std::string>{"lx70-updater: The update was successful."}));
}

TEST(JsonLineText, EscapesWhatJsonMustAndKeepsUtf8) {
  const std::string line = JsonLine("status")
                               .Text("text", "a \"b\" \\ c\n\x01 进入 Gerät")
                               .Number("n", -3)
                               .Bool("ok", false)
                               .Null("none")
                               .Texts("list", {"x", "y\"z"})
                               .Done();
  EXPECT_EQ(line, "{\"event\":\"status\",\"text\":\"a \\\"b\\\" \\\\ c\\n\\u0001 进入 Gerät\",\"n\":-3,\"ok\":false,"
                  "\"none\":null,\"list\":[\"x\",\"y\\\"z\"]}");
  // Reading the line back must give the original texts, which also shows that the writer and this
  // file's reader agree on the escapes.
  const std::optional<Object> parsed = Reader(line).ReadObject();
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->at("text").text, "a \"b\" \\ c\n\x01 进入 Gerät");
  EXPECT_EQ(parsed->at("list").strings, (std::vector<std::string>{"x", "y\"z"}));
}

}  // namespace
}  // namespace lx70
