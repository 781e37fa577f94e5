/*
 * Attaches at most one header strip and one footer strip to a scroll view by storing a shared
 * Slots record among the scroll view's associated values. The record is created on the first set.
 * The getters only read the record, never create it, and return a strip only while it is still a
 * subview of that scroll view; the typed getters then narrow it by dynamic cast. Each add
 * operation creates a strip and passes it to setHeader or setFooter, which replace and remove the
 * previous strip. Only after that is the callback, and for headers the date key, set on the
 * returned strip.
 */
#include "ui/refresh/kw_refresh_scroll_view.h"

#include <any>

#include "platform/ui/content_views/scroll_view.h"
#include "ui/refresh/kw_refresh_footer.h"
#include "ui/refresh/kw_refresh_gif_footer.h"
#include "ui/refresh/kw_refresh_gif_header.h"
#include "ui/refresh/kw_refresh_header.h"
#include "ui/refresh/kw_refresh_legend_footer.h"
#include "ui/refresh/kw_refresh_legend_header.h"

namespace courier::refresh {

namespace ui = platform::ui;

namespace {

// findSlots and slotsOf must use this same key; a different key would store a second record, and
// the getters would never find the strips held in the first one.
constexpr const char* kSlotsKey = "courier.refresh.slots";

// The two slots of one scroll view, kept among its associated values so that
// they die with it. They point at the strips without owning them (the
// subview list does), and detach both when the scroll view goes: by then
// the scroll view is half destroyed, so the strips only forget it.
struct Slots {
  // The slot holds a weak_ptr, so it never keeps a strip alive; once the strip is destroyed
  // elsewhere, lock() yields null and the slot reads as empty.
  std::weak_ptr<KWRefreshHeader> header;
  std::weak_ptr<KWRefreshFooter> footer;

  Slots() = default;
  // Without copies, the detach calls in the destructor run once, from the single instance held by
  // the shared_ptr.
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;
  // Footer is detached before header, and a strip that has already expired is skipped by lock().
  ~Slots() {
    if (auto strip = footer.lock()) strip->scrollViewWillBeDestroyed();
    if (auto strip = header.lock()) strip->scrollViewWillBeDestroyed();
  }
};

// Returns null when nothing is stored under the key, and also when the stored value is not a
// shared_ptr<Slots>: the pointer form of any_cast returns null on a type mismatch instead of
// throwing.
Slots* findSlots(const ScrollView& scrollView) {
  const std::any* value = scrollView.associatedValue(kSlotsKey);
  if (!value) return nullptr;
  const auto* slots = std::any_cast<std::shared_ptr<Slots>>(value);
  return slots ? slots->get() : nullptr;
}

// The shared_ptr held inside the std::any keeps the record alive. The returned reference therefore
// stays valid until the value under kSlotsKey is replaced or the scroll view goes.
Slots& slotsOf(ScrollView& scrollView) {
  if (Slots* slots = findSlots(scrollView)) return *slots;
  auto slots = std::make_shared<Slots>();
  scrollView.setAssociatedValue(kSlotsKey, slots);
  return *slots;
}

// The strip in a slot, while it is still on that scroll view.
template <class Strip>
std::shared_ptr<Strip> attached(const std::weak_ptr<Strip>& slot, const ScrollView& scrollView) {
  auto strip = slot.lock();
  // A strip removed directly, or moved to another superview, still sits in the slot. This check
  // makes the getters return null for it.
  if (!strip || strip->superview().get() != &scrollView) return nullptr;
  return strip;
}

// Puts `strip` in `slot`; the strip it replaces leaves the scroll view.
template <class Strip>
void fillSlot(ScrollView& scrollView, std::weak_ptr<Strip>& slot, std::shared_ptr<Strip> strip) {
  auto current = slot.lock();
  // Setting the strip already in the slot does nothing, so it is not removed and added again.
  // Setting null on an empty or expired slot also returns here.
  if (current == strip) return;
  // The old strip is removed only while it is still on this scroll view, so a strip that has moved
  // elsewhere stays where it is.
  if (current && current->superview().get() == &scrollView) current->removeFromSuperview();
  // With a null strip the slot is simply emptied and nothing is added.
  slot = strip;
  if (strip) scrollView.addSubview(strip);
}

// Strip must convert to the slot's base class for setHeader. The caller still gets the derived
// type back, so it can configure the strip.
template <class Strip>
std::shared_ptr<Strip> addHeaderOf(ScrollView& scrollView) {
  auto strip = ui::View::create<Strip>();
  setHeader(scrollView, strip);
  return strip;
}

template <class Strip>
std::shared_ptr<Strip> addFooterOf(ScrollView& scrollView) {
  auto strip = ui::View::create<Strip>();
  setFooter(scrollView, strip);
  return strip;
}

}  // namespace

// Const lookup that never creates a record; it returns null when the scroll view has never had a
// strip set.
std::shared_ptr<KWRefreshHeader> header(const ScrollView& scrollView) {
  const Slots* slots = findSlots(scrollView);
  return slots ? attached(slots->header, scrollView) : nullptr;
}

std::shared_ptr<KWRefreshFooter> footer(const ScrollView& scrollView) {
  const Slots* slots = findSlots(scrollView);
  return slots ? attached(slots->footer, scrollView) : nullptr;
}

std::shared_ptr<KWRefreshLegendHeader> legendHeader(const ScrollView& scrollView) {
  // Null both when the slot is empty and when it holds a header of another class, such as a gif
  // header when a legend header is asked for.
  return std::dynamic_pointer_cast<KWRefreshLegendHeader>(header(scrollView));
}

std::shared_ptr<KWRefreshGifHeader> gifHeader(const ScrollView& scrollView) {
  return std::dynamic_pointer_cast<KWRefreshGifHeader>(header(scrollView));
}

std::shared_ptr<KWRefreshLegendFooter> legendFooter(const ScrollView& scrollView) {
  return std::dynamic_pointer_cast<KWRefreshLegendFooter>(footer(scrollView));
}

std::shared_ptr<KWRefreshGifFooter> gifFooter(const ScrollView& scrollView) {
  return std::dynamic_pointer_cast<KWRefreshGifFooter>(footer(scrollView));
}

void setHeader(ScrollView& scrollView, std::shared_ptr<KWRefreshHeader> strip) {
  // The slot record and the subview list are changed without locking, so callers must be on the
  // main thread.
  ui::assertMainThread();
  fillSlot(scrollView, slotsOf(scrollView).header, std::move(strip));
}

void setFooter(ScrollView& scrollView, std::shared_ptr<KWRefreshFooter> strip) {
  ui::assertMainThread();
  fillSlot(scrollView, slotsOf(scrollView).footer, std::move(strip));
}

std::shared_ptr<KWRefreshLegendHeader> addLegendHeader(ScrollView& scrollView) {
  return addHeaderOf<KWRefreshLegendHeader>(scrollView);
}

std::shared_ptr<KWRefreshLegendHeader> addLegendHeaderWithRefreshingBlock(
    ScrollView& scrollView, RefreshingBlock block, std::optional<std::string> dateKey) {
  // The strip is already on the scroll view when the block and the date key are set.
  auto strip = addLegendHeader(scrollView);
  strip->setRefreshingBlock(std::move(block));
  strip->setDateKey(std::move(dateKey));
  return strip;
}

std::shared_ptr<KWRefreshLegendHeader> addLegendHeaderWithRefreshingTarget(
    ScrollView& scrollView, RefreshingTarget target, RefreshingAction action,
    std::optional<std::string> dateKey) {
  auto strip = addLegendHeader(scrollView);
  strip->setRefreshingTarget(std::move(target), std::move(action));
  strip->setDateKey(std::move(dateKey));
  return strip;
}

std::shared_ptr<KWRefreshGifHeader> addGifHeader(ScrollView& scrollView) {
  return addHeaderOf<KWRefreshGifHeader>(scrollView);
}

std::shared_ptr<KWRefreshGifHeader> addGifHeaderWithRefreshingBlock(
    ScrollView& scrollView, RefreshingBlock block, std::optional<std::string> dateKey) {
  auto strip = addGifHeader(scrollView);
  strip->setRefreshingBlock(std::move(block));
  strip->setDateKey(std::move(dateKey));
  return strip;
}

std::shared_ptr<KWRefreshGifHeader> addGifHeaderWithRefreshingTarget(
    ScrollView& scrollView, RefreshingTarget target, RefreshingAction action,
    std::optional<std::string> dateKey) {
  auto strip = addGifHeader(scrollView);
  strip->setRefreshingTarget(std::move(target), std::move(action));
  strip->setDateKey(std::move(dateKey));
  return strip;
}

// Passing null goes through fillSlot, which removes the current strip and empties the slot. On a
// scroll view that has no record yet, slotsOf creates an empty one.
void removeHeader(ScrollView& scrollView) { setHeader(scrollView, nullptr); }

std::shared_ptr<KWRefreshLegendFooter> addLegendFooter(ScrollView& scrollView) {
  return addFooterOf<KWRefreshLegendFooter>(scrollView);
}

std::shared_ptr<KWRefreshLegendFooter> addLegendFooterWithRefreshingBlock(ScrollView& scrollView,
                                                                         RefreshingBlock block) {
  auto strip = addLegendFooter(scrollView);
  strip->setRefreshingBlock(std::move(block));
  return strip;
}

std::shared_ptr<KWRefreshLegendFooter> addLegendFooterWithRefreshingTarget(
    ScrollView& scrollView, RefreshingTarget target, RefreshingAction action) {
  auto strip = addLegendFooter(scrollView);
  strip->setRefreshingTarget(std::move(target), std::move(action));
  return strip;
}

std::shared_ptr<KWRefreshGifFooter> addGifFooter(ScrollView& scrollView) {
  return addFooterOf<KWRefreshGifFooter>(scrollView);
}

std::shared_ptr<KWRefreshGifFooter> addGifFooterWithRefreshingBlock(ScrollView& scrollView,
                                                                   RefreshingBlock block) {
  auto strip = addGifFooter(scrollView);
  strip->setRefreshingBlock(std::move(block));
  return strip;
}

std::shared_ptr<KWRefreshGifFooter> addGifFooterWithRefreshingTarget(ScrollView& scrollView,
                                                                    RefreshingTarget target,
                                                                    RefreshingAction action) {
  auto strip = addGifFooter(scrollView);
  strip->setRefreshingTarget(std::move(target), std::move(action));
  return strip;
}

void removeFooter(ScrollView& scrollView) { setFooter(scrollView, nullptr); }

}  // namespace courier::refresh
