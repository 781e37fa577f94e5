// Main-thread time of pasting a large clipboard into a focused text field
// or text view, up to the next frame drawn ("Paste"), and of one edit after
// it, a Backspace, up to the next frame ("EditAfter"). The clipboard holds Chinese and Latin text
// in lines of about 60 characters; the argument is its size in bytes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "platform/ui/content_views/text_view.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/displays/headless_display.h"
#include "platform/ui/views/application.h"
#include "platform/ui/views/pasteboard.h"
#include "platform/ui/views/window.h"

namespace {

namespace g = platform::graphics;
namespace ui = platform::ui;

std::string clipboardOf(std::size_t bytes) {
  const std::string line = "快递柜 LZ3002 金桥新村2号楼下 parcel 1234567890 取件码 556677\n";
  std::string text;
  text.reserve(bytes + line.size());
  while (text.size() < bytes) text += line;
  return text;
}

template <class Input>
void pasteInto(benchmark::State& state, bool editAfter) {
  ui::HeadlessDisplay display({375, 667}, 2);
  auto window = ui::View::create<ui::Window>();
  window->setBackgroundColor(g::kWhiteColor);
  auto input = ui::View::create<Input>(g::makeRect(10, 80, 355, std::is_same_v<Input, ui::TextView> ? 300 : 40));
  window->addSubview(input);
  window->makeKeyAndVisible();
  display.settle();
  ui::Pasteboard::general().setString(clipboardOf(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    input->setText("");
    input->becomeFirstResponder();
    display.settle();
    display.render();
    if (editAfter) {
      input->performEditAction(ui::EditAction::Paste);
      display.settle();
      display.render();
    }
    state.ResumeTiming();
    if (editAfter) input->deleteBackward();
    else input->performEditAction(ui::EditAction::Paste);
    display.settle();
    display.render();
  }
  state.counters["held_utf8_bytes"] = static_cast<double>(input->text().size());
  input->resignFirstResponder();
  window->setHidden(true);
  ui::Pasteboard::general().setString("");
  ui::Application::sharedApplication().resetForTesting();
}

void BM_PasteIntoTextField(benchmark::State& state) { pasteInto<ui::TextField>(state, false); }
void BM_EditAfterPasteIntoTextField(benchmark::State& state) { pasteInto<ui::TextField>(state, true); }
void BM_PasteIntoTextView(benchmark::State& state) { pasteInto<ui::TextView>(state, false); }
void BM_EditAfterPasteIntoTextView(benchmark::State& state) { pasteInto<ui::TextView>(state, true); }

#define PASTE_SIZES ->Arg(100 << 10)->Arg(10 << 20)->Iterations(3)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_PasteIntoTextField) PASTE_SIZES;
BENCHMARK(BM_EditAfterPasteIntoTextField) PASTE_SIZES;
BENCHMARK(BM_PasteIntoTextView) PASTE_SIZES;
BENCHMARK(BM_EditAfterPasteIntoTextView) PASTE_SIZES;

}  // namespace

BENCHMARK_MAIN();
