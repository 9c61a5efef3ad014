// Resource-list loading: reading a list and loading its entries, and reading a
// resource pack back, which is what every start after the first does.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file.h"
#include "foundation/resource_mgr.h"
#include "foundation/task_scheduler.h"
#include "foundation/trace.h"

namespace {

namespace fs = std::filesystem;

class SmallResource : public base::i_Resource {
 public:
  bool Load(base::ResourceNode node, uint32_t) override {
    value = base::EntryAttributeInt(node, "value", 0);
    return true;
  }
  // WriteCache and ReadCache must move the same 4 bytes, the size of the int32_t value, because a
  // pack holds the entries' bytes exactly as WriteCache wrote them. A change to the type of value
  // has to change both.
  bool WriteCache(base::File& file) override { return file.Write(&value, 4); }
  bool ReadCache(base::File& file) override { return file.Read(&value, 4); }
  int32_t value = 0;
};

// A scratch folder with a list of `count` entries, loose or in one pack.
struct Fixture {
  explicit Fixture(int count, bool pack) {
    base::SetTraceOutput([](const char*) {});
    // The count and the p or l suffix give each setup its own folder, such as
    // quarvel_bench_resources_100p for 100 packed entries, so a packed list never overwrites a
    // loose one.
    dir =
        fs::temp_directory_path() / ("quarvel_bench_resources_" + std::to_string(count) + (pack ? "p" : "l"));
    fs::create_directories(dir);
    list = (dir / "list.xml").string();
    // The stream closes when the constructor returns, so the list is fully on disk before a
    // manager opens it.
    std::ofstream out(list);
    out << "<Resources>";
    if (pack) out << "<ResourceGroup file=\"" << (dir / "group.pak").string() << "\">";
    for (int i = 0; i < count; ++i)
      out << "<Small label=\"r" << i << "\" file=\"none\" value=\"" << i << "\"/>";
    if (pack) out << "</ResourceGroup>";
    out << "</Resources>";
  }
  ~Fixture() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
    base::SetTraceOutput(nullptr);
  }
  fs::path dir;
  std::string list;
};

void BM_QueueAndRunList(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)), false);
  for (auto _ : state) {
    // Manager, type registration and scheduler are made and destroyed inside the loop, so their
    // cost is part of the measured time.
    base::cl_ResourceMgr mgr;
    mgr.RegisterType("Small", new base::tResourceType<SmallResource>());
    base::cl_TaskScheduler scheduler;
    mgr.QueueGroups(scheduler, fixture.list.c_str());
    while (scheduler.HasTasks()) scheduler.Run(1.0f, 0.0f);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_QueueAndRunList)->Arg(100)->Arg(1000);

void BM_ReadPackBack(benchmark::State& state) {
  Fixture fixture(static_cast<int>(state.range(0)), true);
  {
    // The inner scope destroys this manager before timing starts.
    base::cl_ResourceMgr mgr;  // builds the pack once
    mgr.RegisterType("Small", new base::tResourceType<SmallResource>());
    mgr.LoadGroup(fixture.list.c_str());
  }
  for (auto _ : state) {
    // A new manager for each iteration starts with nothing loaded.
    base::cl_ResourceMgr mgr;
    mgr.RegisterType("Small", new base::tResourceType<SmallResource>());
    mgr.LoadGroup(fixture.list.c_str());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadPackBack)->Arg(100)->Arg(1000);

}  // namespace
