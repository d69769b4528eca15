/*
 * Voids the newest item still standing on a tape by appending one record. voidLast reads and
 * parses the whole file, picks the item with lastItem, then opens, appends and syncs, and confirms
 * last. A failed step leaves through refuse, which does not return, so each step can rely on the
 * ones before it.
 */
#include "calculator/voids.h"

#include <string>

#include "calculator/books.h"
#include "calculator/tape.h"
#include "lifecycle/options.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/tape.h"

namespace calculator::voids {

namespace {

[[noreturn]] void refuse(int status, std::string_view path, std::string_view what) {
    platform::exitProcessWithMessage(status, platform::StandardStream::error,
                                     "belvanter: tape " + lifecycle::quotedName(path) + ": " + std::string(what) + "\n");
}

}  // namespace

// The result points into tape.records, so it is good only while that tape lives unchanged.
const books::Record* lastItem(const books::Tape& tape) {
    // Repeated runs step backwards: with items A and B and a void of B on the tape, A is next.
    for (auto r = tape.records.rbegin(); r != tape.records.rend(); ++r)
        if (r->voids == 0 && !r->voided) return &*r;
    return nullptr;
}

std::string voidedText(const books::Record& item, std::string_view tape) {
    const auto& f = item.fields;
    const bool discounted = item.discounted();
    return "Voided line " + std::to_string(item.line) + " of " + std::string(tape) + ": the item of " +
           std::string(f[books::timeColumn]) + ", price " +
           std::string(f[discounted ? books::discountPriceColumn : books::sellingPriceColumn]) + ", sales tax " +
           std::string(f[discounted ? books::newSalesTaxColumn : books::salesTaxColumn]) + ", total " +
           std::string(f[discounted ? books::discountedTotalColumn : books::totalColumn]);
}

void voidLast(std::string_view path) {
    std::string contents;
    if (!platform::readWholeFile(path, contents))
        refuse(2, path, "cannot read it: " + std::string(platform::fileFailure()));
    books::Tape read;
    std::string why;
    if (!books::readTape(contents, read, why)) refuse(2, path, why);
    const books::Record* item = lastItem(read);
    if (item == nullptr) refuse(1, path, "it holds no item that is not voided already");

    // Opened only once an item is found, so a tape with nothing left to void is refused before it
    // is opened for appending.
    if (!platform::openTape(path, tape::header))
        refuse(2, path, "cannot open it for appending: " + std::string(platform::tapeFailure()));
    if (!platform::appendToTape(books::voidRecord(*item, tape::timeText(platform::localTimeNow()))))
        refuse(1, path, "cannot write the void: " + std::string(platform::tapeFailure()));
    // The confirmation waits for this, so it is printed only after the sync has reported success.
    if (!platform::syncTape())
        refuse(1, path, "cannot bring the void to the disk: " + std::string(platform::tapeFailure()));

    platform::exitProcessWithMessage(0, platform::StandardStream::output,
                                     voidedText(*item, lifecycle::quotedName(path)) + "\n");
}

}  // namespace calculator::voids
