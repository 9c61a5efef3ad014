#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/tests/byte_builder.h"
#include "script/run/module_file.h"
#include "script/run/script_io.h"
#include "script/run/var_array.h"
#include "script/tests/runtime_fixture.h"

namespace CSS::testing {
namespace {

TEST(LineMap, LinesAndRangesByOffset) {
  Asm a;
  a.lines = {{3, 0}, {4, 7}, {6, 15}};
  std::vector<uint8_t> bytes = a.Map("scripts/a.cis");
  BinCode code;
  EXPECT_EQ(code.LineAt(0), -1);
  EXPECT_STREQ(code.GetFileName(), "(unkown)");
  code.SetMap(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_STREQ(code.GetFileName(), "scripts/a.cis");
  struct Case {
    uint32_t offset;
    int32_t line, end;
    uint32_t start;
  } cases[] = {{0, 3, 7, 0}, {6, 3, 7, 0}, {7, 4, 15, 7}, {20, 6, -1, 15}};
  for (const Case& c : cases) {
    uint32_t start;
    int32_t end;
    EXPECT_EQ(code.LineRangeAt(c.offset, start, end), c.line) << c.offset;
    EXPECT_EQ(start, c.start) << c.offset;
    EXPECT_EQ(end, c.end) << c.offset;
  }
  EXPECT_TRUE(code.HasLine(4));
  EXPECT_FALSE(code.HasLine(5));
  a.lines = {{9, 5}};
  bytes = a.Map("b");
  code.SetMap(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(code.LineAt(2), -1);  // the first pair is already above
  code.SetMap(nullptr, 0);
  EXPECT_EQ(code.GetFileName(), nullptr);
}

TEST(Modules, NamesParentsCodeAndVocabulary) {
  ahead::tRefPtr<BinCode> root(new BinCode);
  BinCode* hud = new BinCode;
  root->GetOrCreateMember("hud")->SetExtension(hud);
  hud->SetParent(root.Get());
  BinCode* enter = new BinCode;
  hud->GetOrCreateMember("OnEnter")->SetExtension(enter);
  enter->SetParent(hud);
  EXPECT_STREQ(enter->GetDisplayName(), "OnEnter");
  EXPECT_STREQ(root->GetDisplayName(), "(unknown)");
  std::string name;
  enter->GetQualifiedName(name);
  EXPECT_EQ(name, "hud::OnEnter");
  EXPECT_STREQ(enter->GetRootName(), "hud");
  EXPECT_STREQ(root->GetRootName(), "(global)");
  EXPECT_EQ(enter->GetOutermost(), root.Get());
  Vocabulary* words = hud->CreateVocabulary();
  EXPECT_EQ(enter->GetVocabulary(), words);
  EXPECT_EQ(root->GetVocabulary(), nullptr);

  const uint8_t bytes[] = {OP_STOP};
  enter->SetCode(bytes, 1);
  ASSERT_NE(enter->GetCode(), nullptr);
  EXPECT_EQ(enter->GetCode()->Size(), 1u);
  enter->SetCode(bytes, 0);
  EXPECT_EQ(enter->GetCode(), nullptr);
}

// A new function keeps its parent and code aside until its member table is first
// asked for; whenever that is, the table, the stored form and the chain read the same
// as for a function whose table was asked for before anything was set.
TEST(Modules, HiddenMembersAlikeWheneverTheTableIsAsked) {
  ahead::tRefPtr<BinCode> parent(new BinCode);
  const uint8_t one[] = {OP_STOP}, two[] = {OP_STOP, OP_STOP};
  enum Step { kParent, kNullParent, kCodeOne, kCodeTwo, kNoCode };
  const std::vector<std::vector<Step>> cases = {
      {},
      {kParent},
      {kNullParent},
      {kCodeOne},
      {kCodeOne, kNoCode},
      {kNoCode},
      {kParent, kCodeOne, kCodeTwo},
      {kCodeTwo, kParent, kNullParent},
  };
  auto apply = [&](BinCode& f, Step step) {
    switch (step) {
      case kParent:
        f.SetParent(parent.Get());
        break;
      case kNullParent:
        f.SetParent(nullptr);
        break;
      case kCodeOne:
        f.SetCode(one, 1);
        break;
      case kCodeTwo:
        f.SetCode(two, 2);
        break;
      case kNoCode:
        f.SetCode(one, 0);
        break;
    }
  };
  auto stored = [](BinCode& f) {
    MemoryIO io;
    io.OpenWrite("memory");
    f.Serialize(io);
    return std::vector<uint8_t>(io.Bytes().begin(), io.Bytes().end());
  };
  auto table = [](const BinCode& f) {
    std::string out;
    for (const auto& [name, value] : f.Members().Members())
      out += name + "=" + std::to_string(value.Kind()) + ";";
    return out;
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ahead::tRefPtr<BinCode> late(new BinCode), early(new BinCode);
    early->Members();
    for (Step step : cases[i]) {
      apply(*late, step);
      apply(*early, step);
    }
    BinCode* lateParent = late->GetParent();
    VarBinary* lateCode = late->GetCode();
    EXPECT_EQ(lateParent, early->GetParent()) << i;
    EXPECT_EQ(lateCode != nullptr, early->GetCode() != nullptr) << i;
    EXPECT_EQ(stored(*late), stored(*early)) << i;
    EXPECT_EQ(table(*late), table(*early)) << i;
    // The same objects after the table took them.
    EXPECT_EQ(late->GetParent(), lateParent) << i;
    EXPECT_EQ(late->GetCode(), lateCode) << i;
    if (lateCode) {
      EXPECT_EQ(late->GetMember("~b")->GetExtension<VarBinary>(), lateCode) << i;
    }
  }
  // Asked through a member look-up, and set again once in the table.
  ahead::tRefPtr<BinCode> f(new BinCode);
  f->SetCode(one, 1);
  f->SetParent(parent.Get());
  ASSERT_NE(f->GetMember("~p"), nullptr);
  EXPECT_EQ(f->GetMember("~p")->GetRawPointer(), parent.Get());
  f->SetCode(two, 2);
  EXPECT_EQ(f->GetCode()->Size(), 2u);
  EXPECT_EQ(f->GetMember("~b")->GetExtension<VarBinary>(), f->GetCode());
  f->SetCode(two, 0);
  EXPECT_EQ(f->GetCode(), nullptr);
  EXPECT_EQ(f->GetMember("~b"), nullptr);
}

TEST(VarTables, GrowthBoundsAndDeclarations) {
  Context::RegisterTypes();
  VarTable table;
  int32_t index = -1;
  table.Add("a", nullptr, &index)->SetInt(10);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(table.Capacity(), 5);
  for (int i = 1; i < 5; ++i) table.Add(("v" + std::to_string(i)).c_str(), nullptr)->SetInt(i);
  table.Add("f", "float", &index);
  EXPECT_EQ(index, 5);
  EXPECT_EQ(table.Capacity(), 11);
  EXPECT_EQ(table.GetCell(0)->GetInt(), 10);
  EXPECT_EQ(table.GetCell(4)->GetInt(), 4);
  EXPECT_EQ(table.GetCell(6), nullptr);
  EXPECT_EQ(table.GetCell(-1), nullptr);
  EXPECT_EQ(table.Find("f"), 5);
  EXPECT_EQ(table.Find("zz"), -1);
  EXPECT_STREQ(table.GetName(5), "f");
  Var* f = table.GetCell(5);
  EXPECT_EQ(f->Kind(), kDeclaration);
  f->AssignTyped(Asm::IntVar(0));
  EXPECT_EQ(f->Kind(), kFloat);

  VarTable copy;
  copy.CopyFrom(table);
  EXPECT_EQ(copy.Count(), 6);
  EXPECT_STREQ(copy.GetName(1), "v1");

  VarTable three;
  for (const char* n : {"x", "y", "z"}) three.Add(n, nullptr)->SetInt(1);
  MemoryIO stream;
  stream.OpenWrite(nullptr);
  three.Serialize(stream);
  const auto& b = stream.Bytes();
  ASSERT_GE(b.size(), 6u);
  EXPECT_EQ(b[0] | b[1] << 8, 3);
  EXPECT_EQ(b[2], 7);  // pool: NUL x NUL y NUL z NUL
  EXPECT_EQ(b.size(), 2u + 4 + 7 + 3 * 8);

  VarTable full;
  for (int i = 0; i < VarTable::kMaxCount; ++i) ASSERT_NE(full.Add("", nullptr), nullptr);
  EXPECT_EQ(full.Add("one too many", nullptr, &index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST(Vocabularies, OffsetsIndexAndOrdinals) {
  ahead::tRefPtr<Vocabulary> v(new Vocabulary);
  EXPECT_EQ(v->Add("b"), 1);
  EXPECT_EQ(v->Add("a"), 3);
  EXPECT_EQ(v->Add("b"), 1);
  EXPECT_EQ(v->Add(nullptr), -1);
  EXPECT_EQ(v->UsedSize(), 5);
  EXPECT_STREQ(v->StringAt(0), "");
  EXPECT_EQ(v->StringAt(5), nullptr);
  EXPECT_STREQ(v->StringAtIndex(0), "a");
  EXPECT_STREQ(v->StringAtIndex(1), "b");
  EXPECT_EQ(v->Find("a"), 3);
  EXPECT_EQ(v->Find("c"), -1);
  EXPECT_EQ(v->OrdinalOf("a"), 1);
  EXPECT_STREQ(v->StringByOrdinal(0), "b");
  MemoryIO stream;
  stream.OpenWrite(nullptr);
  v->Write(stream);
  EXPECT_EQ(stream.Bytes(), (std::vector<uint8_t>{5, 0, 0, 0, 0, 'b', 0, 'a', 0}));

  // Pointers handed out stay valid while the pool grows.
  const char* kept = v->StringAt(v->Add("kept"));
  for (int i = 0; i < 5000; ++i) v->Add(("name" + std::to_string(i)).c_str());
  EXPECT_STREQ(kept, "kept");
  EXPECT_STREQ(v->StringAt(v->Find("name4999")), "name4999");
}

TEST(ObjectStreams, ObjectWrittenOnceThenByNumber) {
  ahead::tRefPtr<BinCode> f(new BinCode);
  MemoryIO stream;
  stream.OpenWrite(nullptr);
  stream.WriteObject(f.Get());
  const size_t first = stream.Bytes().size();
  stream.WriteObject(f.Get());
  EXPECT_EQ(stream.Bytes().size(), first + 4);
  EXPECT_GT(first, 4u);
}

class ModuleFiles : public RuntimeTest {
 protected:
  std::filesystem::path folder;
  void SetUp() override {
    RuntimeTest::SetUp();
    folder = std::filesystem::temp_directory_path() / ("quarvel_bincode_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    RuntimeTest::TearDown();
  }
  static std::vector<uint8_t> Slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ModuleFiles, SavedModulesReadBackEqual) {
  module->GetOrCreateMember("count")->SetInt(7);
  module->GetOrCreateMember("ratio")->SetFloat(0.5f);
  module->GetOrCreateMember("flag")->SetBool(true);
  module->GetOrCreateMember("label")->SetCString(pool->StringAt(pool->Add("hello")));
  module->GetOrCreateMember("typed")->SetDeclaration("int");
  Var* settings = module->GetOrCreateMember("settings");
  settings->SetExtension(new t_Named);
  settings->GetOrCreateMember("volume")->SetInt(3);
  settings->GetOrCreateMember("empty")->SetExtension(new t_Named);
  Asm a(pool);
  a.Line(2).Op(OP_PARAMCPY).Local(0).Op(OP_RETURN);
  BinCode* f = AddFunction(module, "get", a, {{"n", "int"}, {"m", "float"}}, "int", {{"tmp", "string"}});
  module->GetOrCreateMember("alias")->SetExtension(f);  // the same function twice
  GetContext().GetOrCreateModule("~hidden");
  std::vector<uint8_t> map = a.Map("scripts/test.cis");
  module->SetMap(map.data(), static_cast<uint32_t>(map.size()));

  GetContext().SaveBinCode((folder.string() + "/").c_str());
  EXPECT_FALSE(std::filesystem::exists(folder / "~hidden.bincode"));
  EXPECT_EQ(Slurp(folder / "test.map"), map);
  const std::vector<uint8_t> saved = Slurp(folder / "test.bincode");
  ASSERT_FALSE(saved.empty());

  std::string error;
  ahead::tRefPtr<BinCode> back = ReadModuleFile((folder / "test.bincode").c_str(), &error);
  ASSERT_TRUE(back) << error;
  for (const char* name : {"count", "ratio", "label", "typed", "get", "alias"})
    ASSERT_NE(back->GetMember(name), nullptr) << name;
  EXPECT_EQ(back->GetMember("count")->GetInt(), 7);
  EXPECT_FLOAT_EQ(back->GetMember("ratio")->GetFloat(), 0.5f);
  EXPECT_STREQ(back->GetMember("label")->GetCString(), "hello");
  EXPECT_STREQ(back->GetMember("typed")->GetDeclarationText(), "int");
  ASSERT_NE(back->GetMember("settings"), nullptr);
  ASSERT_NE(back->GetMember("settings")->GetMember("volume"), nullptr);
  EXPECT_EQ(back->GetMember("settings")->GetMember("volume")->GetInt(), 3);
  BinCode* get = back->GetMember("get")->GetExtension<BinCode>();
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(back->GetMember("alias")->GetExtension<BinCode>(), get);
  EXPECT_EQ(get->GetParamCount(), 2);
  EXPECT_STREQ(get->GetReturnType(), "int");
  EXPECT_EQ(get->Locals().Count(), 3);
  EXPECT_STREQ(get->Locals().GetName(2), "tmp");
  EXPECT_STREQ(get->Locals().GetCell(1)->GetDeclarationText(), "float");

  // Written again, the module gives the very same bytes.
  MemoryIO again;
  again.OpenWrite(nullptr);
  again.WriteObject(back.Get());
  EXPECT_EQ(again.Bytes(), saved);
}

TEST_F(ModuleFiles, DamagedFilesAreRefused) {
  module->GetOrCreateMember("n")->SetInt(1);
  Asm a(pool);
  a.Op(OP_STOP);
  AddFunction(module, "f", a, {{"x", "int"}}, "void");
  MemoryIO stream;
  stream.OpenWrite(nullptr);
  stream.WriteObject(module);
  const std::vector<uint8_t> good = stream.Bytes();
  ASSERT_TRUE(ReadModule(good.data(), good.size()));
  for (size_t n = 0; n < good.size(); ++n) {
    std::string error;
    EXPECT_FALSE(ReadModule(good.data(), n, &error)) << n;
    EXPECT_FALSE(error.empty());
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_FALSE(ReadModule(longer.data(), longer.size()));
  std::vector<uint8_t> badTag = good;
  badTag[4 + 3 + 4 + 2 + 4 + 1] = 0xFF;  // somewhere inside: must not crash either way
  ReadModule(badTag.data(), badTag.size());
  EXPECT_FALSE(ReadModuleFile((folder / "absent.bincode").c_str()));
}

// Stored bytes built by hand: little-endian fields as the object writers put them.
struct Bytes : testutil::LittleEndianBuilder<Bytes> {
  // A module's body up to its members: no parameters, return type "void", no locals.
  Bytes& ModuleHeader() { return U8(0).U16(4).Text("void").U16(0).U32(0); }
  Bytes& Member(const char* name) { return U8(1).U16(uint16_t(std::strlen(name))).Text(name); }
  Bytes& Object(uint32_t id) { return U32(kObject).U8(1).U32(id); }
  Bytes& End() { return U8(0); }
};

// Whatever the reader takes must write itself out and read back. Object numbers
// ascend from the root's: none is new after 0xFFFFFFFF.
TEST_F(ModuleFiles, AcceptedFilesWriteBackReadably) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool accepted;
  };
  const Case cases[] = {
      {"the highest number alone",
       Bytes().U32(0xFFFFFFFF).ModuleHeader().Member("n").U32(kInt).U32(5).End().b, true},
      {"a number met again",
       Bytes().U32(1).ModuleHeader().Member("a").Object(2).Member("b").Object(2).End().b, true},
      // Written again, members sorted, "a" comes first and its code member would carry
      // the module's body, where a code object never has one.
      {"a code member naming a module read before",
       Bytes()
           .U32(1)
           .ModuleHeader()
           .Member("b")
           .Object(2)
           .ModuleHeader()
           .End()
           .Member("a")
           .Object(3)
           .Member("~b")
           .Object(2)
           .End()
           .End()
           .b,
       false},
      {"a code member naming an object read without a body",
       Bytes().U32(1).ModuleHeader().Member("a").Object(2).Member("~b").Object(2).End().b, true},
      {"an object after the highest number",
       Bytes().U32(0xFFFFFFFF).ModuleHeader().Member("a").Object(2).End().b, false},
      // Member names are written from C strings. A stored name with a zero byte inside
      // would be read shorter than stored: "~b\0" would come out as the code member "~b"
      // holding a structure, written again as a code member with a body.
      {"a member holding a structure",
       Bytes().U32(1).ModuleHeader().Member("x").Object(2).Member("y").U32(kNil).End().End().b, true},
      {"a member name \"~b\" and a zero byte, holding a structure",
       Bytes().U32(1).ModuleHeader().U8(1).U16(3).Hex("7e6200").Object(2).Member("y").U32(kNil).End().End().b,
       false},
      {"a member name with a zero byte between two letters",
       Bytes().U32(1).ModuleHeader().U8(1).U16(3).Hex("780079").Object(2).Member("y").U32(kNil).End().End().b,
       false},
      {"objects after the highest number, one number twice",
       Bytes()
           .Hex("ffffffff000400766f6964000000000000010100ff0d0000000102000000010100670d0000000000"
                "010100660d0000000102000100010100670d000000019e020021000101006e0d00000001ffffffff"
                "000400766f69640000000000000101006600000000010100660d0000000102000000010300696e74"
                "0100030000000078000c00000003000000696e6c01020000130000000000000000")
           .b,
       false},
  };
  for (const Case& c : cases) {
    std::string error;
    ahead::tRefPtr<BinCode> read = ReadModule(c.bytes.data(), c.bytes.size(), &error);
    EXPECT_EQ(bool(read), c.accepted) << c.what;
    if (!read) {
      EXPECT_EQ(error, "damaged module file") << c.what;
      continue;
    }
    MemoryIO out;
    out.OpenWrite(nullptr);
    out.WriteObject(read.Get());
    EXPECT_TRUE(ReadModule(out.Bytes().data(), out.Bytes().size(), &error)) << c.what << ": " << error;
  }
}

TEST_F(ModuleFiles, ReadOnlyTargetIsNotOverwritten) {
  const auto path = folder / "locked.bincode";
  { std::ofstream(path) << "old"; }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read);
  FileIO file;
  EXPECT_FALSE(file.OpenWrite(path.c_str()));
  EXPECT_TRUE(file.HasError());
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  EXPECT_EQ(Slurp(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

}  // namespace
}  // namespace CSS::testing
