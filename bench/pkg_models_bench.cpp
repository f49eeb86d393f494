// Benchmarks of pkg/models: loading a whole module, value bounds, condition
// checks, and the menu, settings, jobs and option-merge readers.
#include <benchmark/benchmark.h>

#include <string>

#include "pkg/models/condition.h"
#include "pkg/models/jobs.h"
#include "pkg/models/menu.h"
#include "pkg/models/model.h"
#include "pkg/models/module.h"
#include "pkg/models/option_merge.h"
#include "pkg/models/settings.h"
#include "vesk/vfs/fsutil.h"
#include "vesk/vfs/virtual.h"

namespace {

using namespace pkg::models;

// A module of 40 models with about 30 fields each and a view per model with
// a layout, actions, a related list and conditions.
vesk::vfs::FSPtr bigModule() {
  auto fs = vesk::vfs::NewVirtualFS();
  for (int m = 0; m < 40; ++m) {
    std::string name = "model" + std::to_string(m);
    std::string xml = "<model label=\"::M\" permission=\"shop.m\" order=\"f0 desc\" desc=\"f0\">\n";
    std::string group = "<group label=\"::Main\" cols=\"2\" hideIf=\"f1 = 'x'\">";
    for (int f = 0; f < 28; ++f) {
      std::string fn = "f" + std::to_string(f);
      const char* type = f % 4 == 0 ? "string" : f % 4 == 1 ? "int" : f % 4 == 2 ? "email" : "text";
      xml += "  <field name=\"" + fn + "\" type=\"" + type + "\" label=\"::F\" nullable=\"true\"";
      if (f % 4 == 0) xml += " maxLength=\"80\" pattern=\"[A-Za-z ]*\"";
      if (f % 4 == 1) xml += " min=\"0\" max=\"1000\"";
      xml += "/>\n";
      group += "<field name=\"" + fn + "\"" + (f % 5 == 0 ? " hideIf=\"f1 > 3 AND f0 != 'y'\"" : "") + "/>";
    }
    xml += "  <field name=\"customerId\" type=\"lookup\" ref=\"model0\" nullable=\"true\" refFields=\"f0\" label=\"::C\"/>\n";
    xml += "  <field name=\"state\" type=\"select\" default=\"1\" label=\"::S\"><option value=\"1\" label=\"::A\"/>"
           "<option value=\"2\" label=\"::B\"/></field>\n";
    xml += "</model>\n";
    group += "</group>";
    std::string view =
        "<views><list><field name=\"f0\"/><field name=\"f1\" sum=\"true\"/><field name=\"customerF0\"/></list>"
        "<detail editIf=\"state = 1 OR Settings.shop.open = true\"><actions><action name=\"send\" label=\"::Send\" "
        "visibleIf=\"state IN (1, 2)\"/></actions><header><field name=\"state\"/></header><row><col>" +
        group +
        "</col><col><card title=\"::C\"><group><field name=\"customerId\"/></group></card></col></row>"
        "<relatedList ref=\"model1\" hideIf=\"f2 IS NULL\"><field name=\"f0\"/></relatedList></detail></views>";
    (void)vesk::vfs::WritePath(*fs, "/shop/models/" + name + ".xml", xml);
    (void)vesk::vfs::WritePath(*fs, "/shop/views/" + name + ".xml", view);
  }
  return fs;
}

void BM_ParseModuleModels40(benchmark::State& state) {
  auto fs = bigModule();
  for (auto _ : state) {
    auto r = ParseModuleModels(fs, "shop");
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseModuleModels40)->Unit(benchmark::kMillisecond);

void BM_BoundsProblemNumber(benchmark::State& state) {
  Field f;
  f.Name = "qty";
  f.Type = "int";
  f.Min = "0";
  f.Max = "1000";
  const int64_t value = state.range(0);
  for (auto _ : state) {
    auto r = f.BoundsProblem(value);
    benchmark::DoNotOptimize(r);
  }
}
// Within bounds, then above the maximum (the sentence is built).
BENCHMARK(BM_BoundsProblemNumber)->Arg(500)->Arg(1500);

void BM_BoundsProblemPattern(benchmark::State& state) {
  Field f;
  f.Name = "code";
  f.Type = "string";
  f.Pattern = "[A-Za-z0-9 ]+";
  std::string v(64, 'a');
  for (auto _ : state) {
    auto r = f.BoundsProblem(v);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_BoundsProblemPattern);

void BM_ValidateCondition(benchmark::State& state) {
  ConditionScope scope;
  for (int i = 0; i < 50; ++i) scope.insert("field" + std::to_string(i));
  // 80 bytes.
  std::string cond = "(field1 = 'open' OR field2 > 10) AND field3 IN (1, 2, 3) AND field4 IS NOT NULL";
  cond.resize(80, ' ');
  for (auto _ : state) {
    auto e = ValidateCondition(cond, &scope, true);
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_ValidateCondition);

void BM_ParseMenuXML(benchmark::State& state) {
  std::string xml = "<menu entries=\"more\">";
  for (int i = 0; i < 20; ++i) {
    std::string n = std::to_string(i);
    xml += "<section id=\"s" + n + "\" label=\"::S\" permission=\"sales.view\"><item label=\"::A\" path=\"/a" + n +
           "\"/><item label=\"::More\"><column title=\"::Col\"><group label=\"::G\"><item label=\"x\" path=\"/x\"/>"
           "</group></column></item></section>";
  }
  xml += "</menu>";
  for (auto _ : state) {
    auto r = ParseMenuXML(xml);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseMenuXML);

void BM_ParseSettingsXML(benchmark::State& state) {
  std::string xml = "<settings category='sales'><section label='x'/></settings>";
  for (auto _ : state) {
    auto r = ParseSettingsXML(xml);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseSettingsXML);

void BM_ParseJobsXML(benchmark::State& state) {
  std::string xml =
      "<jobs><job name=\"purge\" label=\"::Purge\" at=\"04:30\"/><job name=\"sync\" fn=\"syncAll\" every=\"90m\" "
      "missed=\"skip\" timeout=\"15m\"/></jobs>";
  for (auto _ : state) {
    auto r = ParseJobsXML(xml);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ParseJobsXML);

void BM_MergeSelectOptions(benchmark::State& state) {
  std::vector<std::shared_ptr<const Model>> models;
  for (int i = 0; i < 40; ++i) {
    auto m = std::make_shared<Model>();
    m->Name = "crm_m" + std::to_string(i);
    m->Module = "crm";
    Field f;
    f.Name = "state";
    f.Type = "select";
    f.Options = {Option{"1", "::One", "", "", "", false}};
    m->Fields.push_back(f);
    models.push_back(std::move(m));
  }
  std::vector<OptionContribution> contributions;
  for (int i = 0; i < 40; ++i) {
    std::string n = std::to_string(i);
    contributions.push_back(OptionContribution{"sales", "crm_m" + n, "state", Option{"x" + n, "::X" + n, "", "", "", false}});
  }
  for (auto _ : state) {
    auto r = MergeSelectOptions(models, contributions);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MergeSelectOptions);

}  // namespace

// The definition-file readers on generated files of about 1 MB each (reading
// the XML included), and the merge of 2,000 contributions into 300 models.
namespace {

constexpr size_t kFileSize = 1 << 20;

// Three levels: items holding groups holding leaf items.
std::string menuFile1MB() {
  std::string x = "<menu entries=\"more\">\n";
  for (int s = 0; x.size() < kFileSize; s++) {
    x += "<section id=\"s" + std::to_string(s) + "\" label=\"::Section\" priority=\"" + std::to_string(s) + "\">\n";
    for (int i = 0; i < 5; i++) {
      x += "  <item id=\"i" + std::to_string(i) + "\" label=\"::Item\" icon=\"box\">\n";
      for (int g = 0; g < 3; g++) {
        x += "    <group label=\"::Group\" border=\"true\">\n";
        for (int l = 0; l < 4; l++) {
          x += "      <item label=\"::Leaf\" path=\"/app/leaf/" + std::to_string(l) +
               "\" keywords=\"a, b\" permission=\"sales.view\" priority=\"" + std::to_string(l) + "\"/>\n";
        }
        x += "    </group>\n";
      }
      x += "  </item>\n";
    }
    x += "</section>\n";
  }
  return x + "</menu>\n";
}

std::string settingsFile1MB() {
  std::string x = "<settings category=\"sales\" title=\"::Sales\" permission=\"sales.config\">\n";
  for (int s = 0; x.size() < kFileSize; s++) {
    x += "<section label=\"::Section\">\n";
    for (int f = 0; f < 20; f++) {
      const std::string name = "f" + std::to_string(f);
      switch (f % 4) {
        case 0:
          x += "  <field name=\"" + name + "\" type=\"select\" label=\"::Pick\">\n";
          for (int o = 0; o < 5; o++) {
            x += "    <option value=\"v" + std::to_string(o) + "\" label=\"::Opt\" hint=\"::Hint\"/>\n";
          }
          x += "  </field>\n";
          break;
        case 1:
          x += "  <field name=\"" + name + "\" type=\"duration\" default=\"2h\" min=\"30m\" units=\"minutes, hours\"/>\n";
          break;
        case 2:
          x += "  <field name=\"" + name + "\" type=\"image\" maxSize=\"200KB\" help=\"::Help\"/>\n";
          break;
        default:
          x += "  <field name=\"" + name + "\" type=\"int\" min=\"1\" default=\"10\" public=\"true\"/>\n";
      }
    }
    x += "</section>\n";
  }
  return x + "</settings>\n";
}

std::string jobsFile1MB() {
  std::string x = "<jobs>\n";
  for (int j = 0; x.size() < kFileSize; j++) {
    const std::string n = std::to_string(j);
    if (j % 2 == 0) {
      x += "  <job name=\"purge" + n + "\" label=\"::Purge\" at=\"04:15\" weekdays=\"mon,wed,fri\" missed=\"run\"/>\n";
    } else {
      x += "  <job name=\"sync" + n + "\" fn=\"syncAll\" every=\"15m\" enabled=\"false\" timeout=\"2m\"/>\n";
    }
  }
  return x + "</jobs>\n";
}

template <class F>
void parseFileBench(benchmark::State& state, const std::string& data, F parse) {
  for (auto _ : state) {
    auto r = parse(data);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void BM_ParseMenuXML_1MB(benchmark::State& state) {
  static const std::string data = menuFile1MB();
  parseFileBench(state, data, [](std::string_view d) { return pkg::models::ParseMenuXML(d); });
}
BENCHMARK(BM_ParseMenuXML_1MB)->Unit(benchmark::kMillisecond);

void BM_ParseSettingsXML_1MB(benchmark::State& state) {
  static const std::string data = settingsFile1MB();
  parseFileBench(state, data, [](std::string_view d) { return pkg::models::ParseSettingsXML(d); });
}
BENCHMARK(BM_ParseSettingsXML_1MB)->Unit(benchmark::kMillisecond);

void BM_ParseJobsXML_1MB(benchmark::State& state) {
  static const std::string data = jobsFile1MB();
  parseFileBench(state, data, [](std::string_view d) { return pkg::models::ParseJobsXML(d); });
}
BENCHMARK(BM_ParseJobsXML_1MB)->Unit(benchmark::kMillisecond);

// 300 models of 20 fields; 2,000 contributions aimed at selects of 30 of them.
void BM_MergeSelectOptions_300x2000(benchmark::State& state) {
  using pkg::models::Model;
  std::vector<std::shared_ptr<const Model>> models;
  for (int m = 0; m < 300; m++) {
    auto model = std::make_shared<Model>();
    model->Name = "mod" + std::to_string(m % 7) + "_model" + std::to_string(m);
    model->Module = "mod" + std::to_string(m % 7);
    for (int f = 0; f < 20; f++) {
      pkg::models::Field field;
      field.Name = "f" + std::to_string(f);
      field.Type = f % 5 == 0 ? "select" : "string";
      if (f % 5 == 0) {
        for (int o = 0; o < 4; o++) {
          field.Options.push_back({"own" + std::to_string(o), "::Own" + std::to_string(o), "", "", "", false});
        }
      }
      model->Fields.push_back(std::move(field));
    }
    models.push_back(std::move(model));
  }
  std::vector<pkg::models::OptionContribution> contributions;
  for (int c = 0; c < 2000; c++) {
    const int target = (c % 30) * 10;
    const std::string n = std::to_string(c);
    contributions.push_back({"ext" + std::to_string(c % 11), models[target]->Name, "f" + std::to_string(c % 4 * 5),
                             {"v" + n, "::Label" + n, "", "", "", false}});
  }
  for (auto _ : state) {
    auto r = pkg::models::MergeSelectOptions(models, contributions);
    if (!r) state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MergeSelectOptions_300x2000)->Unit(benchmark::kMicrosecond);

}  // namespace
