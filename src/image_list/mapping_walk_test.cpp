#include "image_list/mapping_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "image_list/yaml_composer.h"

namespace republish {
namespace {

// Writes down what a walk gives: "key=value" for each entry, "<<{}" or "<<*name" where a merged
// mapping is entered and ">>" where it is left. A mapping value shows as "{}", a sequence as "[]".
class Recorder {
 public:
  Recorder(const YamlDocument& document, MappingWalk& walk) : doc_(document), walk_(walk) {}

  std::string_view stopAtKey;       // entry answers false for this key
  bool refuseMerges = false;        // enterMerged answers false
  bool walkNestedMappings = false;  // a mapping value is walked from inside entry, in "( )"
  std::string seen;

  bool entry(NodeIndex key, NodeIndex value) {
    add(std::string(doc_.text(key)) + "=" + shown(value));
    if (doc_.text(key) == stopAtKey) return false;
    if (walkNestedMappings && doc_.node(value).kind == NodeKind::kMapping) {
      add("(");
      if (walk_.walk(value, *this) != WalkEnd::kDone) return false;
      add(")");
    }
    return true;
  }
  bool enterMerged(NodeIndex merged) {
    add("<<" + shown(merged));
    return !refuseMerges;
  }
  void leaveMerged(NodeIndex) { add(">>"); }

 private:
  std::string shown(NodeIndex index) const {
    switch (doc_.node(index).kind) {
      case NodeKind::kAlias:
        return std::string("*").append(doc_.aliasName(index));
      case NodeKind::kMapping:
        return "{}";
      case NodeKind::kSequence:
        return "[]";
      default:
        return std::string(doc_.text(index));
    }
  }
  void add(const std::string& step) {
    seen += seen.empty() ? "" : " ";
    seen += step;
  }

  const YamlDocument& doc_;
  MappingWalk& walk_;
};

std::string endName(WalkEnd end) {
  switch (end) {
    case WalkEnd::kDone:
      return "done";
    case WalkEnd::kStopped:
      return "stopped";
    case WalkEnd::kBadMerge:
      return "bad merge";
  }
  return "?";
}

struct Case {
  const char* what;
  std::string yaml;  // a mapping, walked from the top
  std::string walk;  // what the recorder saw, then how the walk ended
};

void expectWalks(const std::vector<Case>& cases, void (*setUp)(Recorder&) = nullptr) {
  for (const Case& c : cases) {
    YamlDocument document;
    ASSERT_TRUE(composeFirstDocument(c.yaml, document)) << c.what;
    MappingWalk walk(document);
    Recorder recorder(document, walk);
    if (setUp) setUp(recorder);
    std::string end = endName(walk.walk(document.root(), recorder));
    EXPECT_EQ(recorder.seen + " | " + end, c.walk) << c.what << "\n--- input:\n" << c.yaml;
  }
}

TEST(MappingWalkTest, GivesEntriesInTheOrderARecordReceivesThem) {
  expectWalks({
      {"no merges", "{a: 1, b: 2, a: 3}", "a=1 b=2 a=3 | done"},
      {"merged where the key stands, between the keys before and after it",
       "{a: 1, <<: {a: 2, b: 3}, c: 4}", "a=1 <<{} a=2 b=3 >> c=4 | done"},
      {"a sequence of merges, last first so that the first wins", "{<<: [{a: 1}, {a: 2}, {a: 3}]}",
       "<<{} a=3 >> <<{} a=2 >> <<{} a=1 >> | done"},
      {"through aliases, in a sequence too", "{x: &m {a: 1}, <<: *m, <<: [{b: 2}, *m]}",
       "x={} <<*m a=1 >> <<*m a=1 >> <<{} b=2 >> | done"},
      {"merges nest", "{n: &n {c: 3}, <<: {<<: [{a: 1}, {<<: *n}], b: 2}}",
       "n={} <<{} <<{} <<*n c=3 >> >> <<{} a=1 >> b=2 >> | done"},
      {"an empty mapping or sequence merges nothing", "{<<: {}, <<: [], a: 1}",
       "<<{} >> a=1 | done"},
      {"a quoted << is an ordinary key; a tagged one merges", "{'<<': {a: 1}, !!merge <<: {b: 2}}",
       "<<={} <<{} b=2 >> | done"},
  });
}

TEST(MappingWalkTest, RefusesMergingWhatIsNoMapping) {
  expectWalks({
      {"a text", "{a: 1, <<: x, b: 2}", "a=1 | bad merge"},
      {"a null", "{<<: }", " | bad merge"},
      {"an alias of a sequence", "{s: &s [{a: 1}], <<: *s}", "s=[] | bad merge"},
      {"a sequence of sequences", "{<<: [[{a: 1}]]}", " | bad merge"},
      {"met when its turn comes, the last element first", "{<<: [x, {a: 1}]}",
       "<<{} a=1 >> | bad merge"},
  });
}

TEST(MappingWalkTest, StopsWhenTheVisitorSays) {
  expectWalks({{"at an entry, inside a merge", "{a: 1, <<: [{b: 2}, {stop: 3, c: 4}], d: 5}",
                "a=1 <<{} stop=3 | stopped"}},
              [](Recorder& r) { r.stopAtKey = "stop"; });
  expectWalks({{"when a merge is refused; it is not left", "{a: 1, <<: {b: 2}, c: 3}",
                "a=1 <<{} | stopped"}},
              [](Recorder& r) { r.refuseMerges = true; });
}

TEST(MappingWalkTest, WalksAnotherMappingFromInsideAnEntry) {
  // The nested walk merges a sequence of its own while the outer one waits on its sequence.
  expectWalks({{"a record nested in a merged value",
                "{<<: [{n: {<<: [{a: 1}, {b: 2}], c: 3}}, {d: 4}], e: 5}",
                "<<{} d=4 >> <<{} n={} ( <<{} b=2 >> <<{} a=1 >> c=3 ) >> e=5 | done"},
               {"a nested walk that stops ends the outer one", "{a: {<<: [{stop: 1}]}, b: 2}",
                "a={} ( <<{} stop=1 | stopped"}},
              [](Recorder& r) {
                r.walkNestedMappings = true;
                r.stopAtKey = "stop";
              });

  // After a stop the walk holds nothing of the walk it left, and walks again from the start.
  YamlDocument document;
  ASSERT_TRUE(composeFirstDocument("{<<: [{a: 1}, {stop: 2}], b: 3}", document));
  MappingWalk walk(document);
  Recorder recorder(document, walk);
  recorder.stopAtKey = "stop";
  EXPECT_EQ(walk.walk(document.root(), recorder), WalkEnd::kStopped);
  recorder.stopAtKey = "";
  recorder.seen.clear();
  EXPECT_EQ(walk.walk(document.root(), recorder), WalkEnd::kDone);
  EXPECT_EQ(recorder.seen, "<<{} stop=2 >> <<{} a=1 >> b=3");
}

}  // namespace
}  // namespace republish
