#include "video/deencap/h264_reference_tracker.h"

#include <algorithm>

namespace video::deencap {
namespace {

constexpr uint8_t kH264TrackerSliceP = 0;
constexpr uint8_t kH264TrackerSliceB = 1;
constexpr uint8_t kH264TrackerSliceSp = 3;
// After lost reference pictures an order count is read against the one before them only within this share
// of the count's range.
constexpr int64_t kH264TrackerOrderGapShare = 4;

// PicNum of a short-term frame (H.264 8.2.4.1): frame numbers above the current one belong to the cycle
// before.
int64_t h264TrackerPicNum(uint32_t frameNum, uint32_t currentFrameNum, uint32_t maxFrameNum) {
    return frameNum > currentFrameNum ? int64_t(frameNum) - int64_t(maxFrameNum) : int64_t(frameNum);
}

} // namespace

bool H264ReferenceTracker::forget() {
    breakPending_ = breakPending_ || (known_ && holdsUndecoded());
    known_ = false;
    return breakPending_;
}

bool H264ReferenceTracker::holdsUndecoded() const {
    for (const Held* held : {&sender_, &decoder_}) {
        for (size_t i = 0; i < held->count; ++i) {
            if (!held->entries[i].whole) {
                return true;
            }
        }
    }
    return false;
}

H264ReferenceTracker::Verdict H264ReferenceTracker::picture(const H264SliceHeader& header,
                                                            const H264SliceLists* slices, size_t sliceCount,
                                                            const Stream& stream, bool afterLoss) {
    const Verdict verdict = judge(header, slices, sliceCount, stream, afterLoss);
    if (verdict != Verdict::Unknown) {
        return verdict;
    }
    const bool pending = breakPending_;
    breakPending_ = false;
    return pending ? Verdict::Break : Verdict::Unknown;
}

H264ReferenceTracker::Verdict H264ReferenceTracker::judge(const H264SliceHeader& header,
                                                          const H264SliceLists* slices, size_t sliceCount,
                                                          const Stream& stream, bool afterLoss) {
    const bool cycleKnown = stream.refFramesInCycle == 0 || stream.offsetForRefFrame != nullptr;
    const bool readable = header.valid && sliceCount != 0 && sliceCount <= kMaxSlices &&
                          stream.log2MaxFrameNum >= 4 &&
                          (stream.pocType == 0 || stream.pocType == 2 || (stream.pocType == 1 && cycleKnown));
    if (!readable) {
        forget();
        return Verdict::Unknown;
    }
    if (header.idr) {
        restart(header, stream);
        return Verdict::Whole;
    }
    if (!known_) {
        return Verdict::Unknown;
    }
    int64_t poc = 0;
    if (!followsFrameNum(header, stream, afterLoss) || !orderCount(header, stream, poc)) {
        forget();
        return Verdict::Unknown;
    }
    Current current = currentFor(header, stream, true);
    current.entry.poc = poc;
    current.entry.pocKnown = true;
    bool whole = true;
    for (size_t i = 0; i < sliceCount; ++i) {
        // A decoder drops redundant slices while the primary ones arrive.
        if (!slices[i].redundant && !sliceIsWhole(slices[i], current)) {
            whole = false;
        }
    }
    settle(sender_, current);
    if (!sender_.consistent) {
        forget();
        return Verdict::Unknown;
    }
    current.entry.whole = whole;
    notePictureOrder(header, stream, poc);
    if (header.reference) {
        mark(sender_, header, current, true);
        if (whole) {
            mark(decoder_, header, current, false);
        } else {
            storeLostOnDecoder(current);
        }
        previousReferenceFrameNum_ = header.frameNum;
        if (!sender_.consistent || !decoder_.consistent) {
            forget();
            return Verdict::Break;
        }
    }
    return whole ? Verdict::Whole : Verdict::MissingReference;
}

void H264ReferenceTracker::damaged(const H264SliceHeader& header, const Stream& stream) {
    if (!known_) {
        return;
    }
    int64_t poc = 0;
    // A lost IDR picture leaves the decoder with the period before.
    if (!header.valid || header.idr || !followsFrameNum(header, stream, true) ||
        !orderCount(header, stream, poc)) {
        forget();
        return;
    }
    Current current = currentFor(header, stream, false);
    current.entry.poc = poc;
    current.entry.pocKnown = true;
    notePictureOrder(header, stream, poc);
    if (!header.reference) {
        return;
    }
    mark(sender_, header, current, true);
    storeLostOnDecoder(current);
    previousReferenceFrameNum_ = header.frameNum;
    if (!sender_.consistent || !decoder_.consistent) {
        forget();
    }
}

void H264ReferenceTracker::restart(const H264SliceHeader& header, const Stream& stream) {
    known_ = true;
    breakPending_ = false;
    sender_ = Held{};
    decoder_ = Held{};
    previousReferenceFrameNum_ = header.frameNum;
    previousPocMsb_ = 0;
    previousPocLsb_ = 0;
    orderGap_ = false;
    previousFrameNum_ = 0;
    frameNumOffset_ = 0;
    Current current = currentFor(header, stream, true);
    current.entry.poc = stream.pocType == 0   ? int64_t(header.pocLsb)
                        : stream.pocType == 1 ? cycleOrderCount(header, stream, 0)
                                              : 0;
    current.entry.pocKnown = true;
    notePictureOrder(header, stream, current.entry.poc);
    mark(sender_, header, current, true);
    mark(decoder_, header, current, false);
}

// After the previous reference picture the next picture's frame_num is one more; more means reference
// pictures went missing whose headers never arrived. A stream that allows gaps in frame_num fills them
// with frames that exist for neither side.
bool H264ReferenceTracker::followsFrameNum(const H264SliceHeader& header, const Stream& stream,
                                           bool afterLoss) {
    const uint32_t maxFrameNum = 1u << stream.log2MaxFrameNum;
    const uint32_t expected = (previousReferenceFrameNum_ + 1) & (maxFrameNum - 1);
    const uint32_t gap = (header.frameNum - expected) & (maxFrameNum - 1);
    if (gap == 0) {
        return true;
    }
    if (afterLoss) {
        return fillLost(header, stream, gap);
    }
    if (!stream.gapsAllowed || !sender_.complete) {
        return false;
    }
    const uint32_t filled = std::min(gap, stream.maxNumRefFrames + 1);
    for (uint32_t i = filled; i > 0; --i) {
        H264SliceHeader missing;
        missing.frameNum = (header.frameNum - i) & (maxFrameNum - 1);
        Current current = currentFor(missing, stream, false);
        slidingWindow(sender_, current);
        store(sender_, current.entry);
        slidingWindow(decoder_, current);
        store(decoder_, current.entry);
    }
    previousReferenceFrameNum_ = (header.frameNum - 1) & (maxFrameNum - 1);
    return sender_.consistent && decoder_.consistent;
}

// Reference pictures lost before their headers arrived: the decoder fills their frame numbers under the
// sliding window; the sender stored each of them under commands unknown here, which may have removed any
// picture it held before. More of them than the stream holds, or long-term frames, are not followed.
bool H264ReferenceTracker::fillLost(const H264SliceHeader& header, const Stream& stream, uint32_t gap) {
    const auto holdsLongTerm = [](const Held& held) {
        return std::any_of(held.entries, held.entries + held.count,
                           [](const Entry& e) { return e.longTerm; });
    };
    if (gap > stream.maxNumRefFrames || holdsLongTerm(sender_) || holdsLongTerm(decoder_)) {
        return false;
    }
    const uint32_t mask = (1u << stream.log2MaxFrameNum) - 1;
    Current current;
    for (uint32_t i = gap; i > 0; --i) {
        H264SliceHeader missing;
        missing.frameNum = (header.frameNum - i) & mask;
        current = currentFor(missing, stream, false);
        current.entry.pocKnown = false;
        slidingWindow(decoder_, current);
        store(decoder_, current.entry);
        for (size_t k = 0; k < sender_.count; ++k) {
            sender_.entries[k].sure = false;
        }
        sender_.complete = false;
        store(sender_, current.entry);
    }
    settle(sender_, current);
    previousReferenceFrameNum_ = (header.frameNum - 1) & mask;
    orderGap_ = true;
    return sender_.consistent && decoder_.consistent;
}

// Picture order count types 0 (8.2.1.1), 1 (8.2.1.2) and 2 (8.2.1.3) of a frame that is not an IDR picture.
bool H264ReferenceTracker::orderCount(const H264SliceHeader& header, const Stream& stream,
                                      int64_t& poc) const {
    if (stream.pocType == 0) {
        if (stream.log2MaxPocLsb < 4) {
            return false;
        }
        const int64_t maxLsb = int64_t(1) << stream.log2MaxPocLsb;
        const int64_t lsb = header.pocLsb;
        // The high bits follow the previous reference picture's, lost here: they are taken from
        // the one before only while the counts stay within a quarter of their range of it.
        const int64_t step = (lsb - previousPocLsb_ + maxLsb) % maxLsb;
        if (orderGap_ && std::min(step, maxLsb - step) > maxLsb / kH264TrackerOrderGapShare) {
            return false;
        }
        int64_t msb = previousPocMsb_;
        if (lsb < previousPocLsb_ && previousPocLsb_ - lsb >= maxLsb / 2) {
            msb += maxLsb;
        } else if (lsb > previousPocLsb_ && lsb - previousPocLsb_ > maxLsb / 2) {
            msb -= maxLsb;
        }
        poc = msb + lsb;
        return true;
    }
    const int64_t offset =
        frameNumOffset_ + (previousFrameNum_ > header.frameNum ? int64_t(1) << stream.log2MaxFrameNum : 0);
    poc = stream.pocType == 1 ? cycleOrderCount(header, stream, offset)
                              : 2 * (offset + int64_t(header.frameNum)) - (header.reference ? 0 : 1);
    return true;
}

// Type 1: the frame's place in the cycle of expected counts, moved by the slice's deltas; a frame's count
// is the smaller of its fields'.
int64_t H264ReferenceTracker::cycleOrderCount(const H264SliceHeader& header, const Stream& stream,
                                              int64_t frameNumOffset) {
    const int64_t cycle = stream.refFramesInCycle;
    int64_t absFrameNum = cycle != 0 ? frameNumOffset + int64_t(header.frameNum) : 0;
    if (!header.reference && absFrameNum > 0) {
        --absFrameNum;
    }
    int64_t expected = 0;
    if (absFrameNum > 0) {
        int64_t perCycle = 0;
        for (int64_t i = 0; i < cycle; ++i) {
            perCycle += stream.offsetForRefFrame[i];
        }
        expected = (absFrameNum - 1) / cycle * perCycle;
        for (int64_t i = 0; i <= (absFrameNum - 1) % cycle; ++i) {
            expected += stream.offsetForRefFrame[i];
        }
    }
    if (!header.reference) {
        expected += stream.offsetForNonRefPic;
    }
    const int64_t top = expected + header.deltaPicOrderCnt[0];
    const int64_t bottom = top + stream.offsetForTopToBottomField + header.deltaPicOrderCnt[1];
    return std::min(top, bottom);
}

void H264ReferenceTracker::notePictureOrder(const H264SliceHeader& header, const Stream& stream,
                                            int64_t poc) {
    if (stream.pocType == 0) {
        if (header.reference) {
            previousPocLsb_ = header.pocLsb;
            previousPocMsb_ = poc - int64_t(header.pocLsb);
            orderGap_ = false;
        }
        return;
    }
    if (!header.idr && previousFrameNum_ > header.frameNum) {
        frameNumOffset_ += int64_t(1) << stream.log2MaxFrameNum;
    }
    previousFrameNum_ = header.frameNum;
}

H264ReferenceTracker::Current H264ReferenceTracker::currentFor(const H264SliceHeader& header,
                                                               const Stream& stream, bool whole) {
    Current current;
    current.entry.id = nextId_++;
    current.entry.frameNum = header.frameNum;
    current.entry.whole = whole;
    current.maxFrameNum = 1u << stream.log2MaxFrameNum;
    current.maxNumRefFrames = stream.maxNumRefFrames;
    return current;
}

bool H264ReferenceTracker::sliceIsWhole(const H264SliceLists& slice, const Current& current) {
    const bool p = slice.sliceKind == kH264TrackerSliceP || slice.sliceKind == kH264TrackerSliceSp;
    if (slice.sliceKind == kH264TrackerSliceB) {
        const bool list0 = listsAgree(slice, 0, current);
        return listsAgree(slice, 1, current) && list0;
    }
    return !p || listsAgree(slice, 0, current);
}

// Each active entry the sender's list holds must be a picture decoded whole, at the same place in the
// decoder's list.
bool H264ReferenceTracker::listsAgree(const H264SliceLists& slice, uint32_t list, const Current& current) {
    List sent;
    List decoded;
    buildList(sender_, slice, list, current, sent, true);
    buildList(decoder_, slice, list, current, decoded, false);
    noteNamed(sent);
    for (size_t i = 0; i < slice.numActive[list]; ++i) {
        const Entry* s = sent.entries[i];
        if (s == nullptr) {
            continue; // no picture there: the slice does not refer to it
        }
        const Entry* d = decoded.entries[i];
        if (!s->whole || !sent.certain[i] || !decoded.certain[i] || d == nullptr || d->id != s->id) {
            return false;
        }
    }
    return true;
}

// The initial list (8.2.4.2.1 for P, 8.2.4.2.3 for B), then its modification.
void H264ReferenceTracker::buildList(Held& held, const H264SliceLists& slice, uint32_t list,
                                     const Current& current, List& out, bool sender) {
    const Entry* shortTerm[kMaxHeld];
    const Entry* longTerm[kMaxHeld];
    size_t shortCount = 0;
    size_t longCount = 0;
    bool pocsKnown = current.entry.pocKnown;
    for (size_t i = 0; i < held.count; ++i) {
        const Entry& e = held.entries[i];
        if (e.longTerm) {
            longTerm[longCount++] = &e;
        } else {
            shortTerm[shortCount++] = &e;
            pocsKnown = pocsKnown && e.pocKnown;
        }
    }
    const uint32_t frameNum = current.entry.frameNum;
    const uint32_t maxFrameNum = current.maxFrameNum;
    std::sort(shortTerm, shortTerm + shortCount, [&](const Entry* a, const Entry* b) {
        return h264TrackerPicNum(a->frameNum, frameNum, maxFrameNum) >
               h264TrackerPicNum(b->frameNum, frameNum, maxFrameNum);
    });
    std::sort(longTerm, longTerm + longCount,
              [](const Entry* a, const Entry* b) { return a->longTermFrameIdx < b->longTermFrameIdx; });
    const Entry* initial[2][2 * kMaxHeld];
    size_t initialCount = 0;
    const bool b = slice.sliceKind == kH264TrackerSliceB;
    out.orderKnown = !b || pocsKnown;
    if (b && pocsKnown) {
        // Before the current picture by descending order count, after it by ascending, and the other way
        // round for list 1.
        const int64_t poc = current.entry.poc;
        std::sort(shortTerm, shortTerm + shortCount,
                  [](const Entry* a, const Entry* b) { return a->poc < b->poc; });
        const size_t after = size_t(
            std::find_if(shortTerm, shortTerm + shortCount, [&](const Entry* e) { return e->poc > poc; }) -
            shortTerm);
        for (uint32_t l = 0; l < 2; ++l) {
            size_t n = 0;
            for (size_t pass = 0; pass < 2; ++pass) {
                if ((pass == 0) == (l == 0)) {
                    for (size_t i = after; i > 0; --i) {
                        initial[l][n++] = shortTerm[i - 1];
                    }
                } else {
                    for (size_t i = after; i < shortCount; ++i) {
                        initial[l][n++] = shortTerm[i];
                    }
                }
            }
            for (size_t i = 0; i < longCount; ++i) {
                initial[l][n++] = longTerm[i];
            }
            initialCount = n;
        }
        if (initialCount > 1 && std::equal(initial[0], initial[0] + initialCount, initial[1])) {
            std::swap(initial[1][0], initial[1][1]);
        }
    } else {
        for (size_t i = 0; i < shortCount; ++i) {
            initial[list][initialCount++] = shortTerm[i];
        }
        for (size_t i = 0; i < longCount; ++i) {
            initial[list][initialCount++] = longTerm[i];
        }
    }
    const size_t active = slice.numActive[list];
    for (size_t i = 0; i <= active; ++i) {
        out.entries[i] = i < active && i < initialCount ? initial[list][i] : nullptr;
    }
    out.count = active;
    modifyList(held, slice, list, current, out, sender);
    // Of a superset, list 1 is the swapped list 0 unless pictures on both sides of the current one are
    // surely held.
    bool before = false;
    bool after = false;
    for (size_t i = 0; i < held.count; ++i) {
        const Entry& e = held.entries[i];
        before = before || (e.sure && e.pocKnown && e.poc < current.entry.poc);
        after = after || (e.sure && e.pocKnown && e.poc > current.entry.poc);
    }
    certainEntries(held, out, !b || list == 0 || held.complete || (before && after));
}

// An entry stands where the sender's list has it when a command placed it, or when the order is known and
// every entry from the placed ones up to it is surely held.
void H264ReferenceTracker::certainEntries(const Held& held, List& out, bool listsDiffer) {
    bool prefix = out.orderKnown && listsDiffer;
    for (size_t i = 0; i <= out.count; ++i) {
        if (i < out.placed) {
            out.certain[i] = true;
            continue;
        }
        const Entry* e = out.entries[i];
        prefix = prefix && (held.complete || e == nullptr || e->sure);
        out.certain[i] = prefix;
    }
}

// A picture a slice names is one the sender holds.
void H264ReferenceTracker::noteNamed(const List& sent) {
    if (sender_.complete) {
        return;
    }
    for (size_t i = 0; i < sent.placed; ++i) {
        for (size_t k = 0; k < sender_.count && sent.entries[i] != nullptr; ++k) {
            Entry& e = sender_.entries[k];
            e.sure = e.sure || e.id == sent.entries[i]->id;
        }
    }
}

// 8.2.4.3: each command moves the picture it names to the next place and drops its later copy.
void H264ReferenceTracker::modifyList(Held& held, const H264SliceLists& slice, uint32_t list,
                                      const Current& current, List& out, bool sender) {
    const size_t active = slice.numActive[list];
    const int64_t maxPicNum = current.maxFrameNum;
    const int64_t currentPicNum = current.entry.frameNum;
    int64_t predicted = currentPicNum;
    size_t refIdx = 0;
    for (size_t m = 0; m < slice.modificationCount[list] && refIdx < active; ++m) {
        const H264SliceLists::Modification& mod = slice.modifications[list][m];
        const Entry* target = nullptr;
        if (mod.idc < 2) {
            int64_t noWrap = mod.idc == 0 ? predicted - int64_t(mod.value) : predicted + int64_t(mod.value);
            if (noWrap < 0) {
                noWrap += maxPicNum;
            } else if (noWrap >= maxPicNum) {
                noWrap -= maxPicNum;
            }
            predicted = noWrap;
            const int64_t picNum = noWrap > currentPicNum ? noWrap - maxPicNum : noWrap;
            for (size_t i = 0; i < held.count && target == nullptr; ++i) {
                const Entry& e = held.entries[i];
                if (!e.longTerm &&
                    h264TrackerPicNum(e.frameNum, current.entry.frameNum, current.maxFrameNum) == picNum) {
                    target = &e;
                }
            }
        } else {
            for (size_t i = 0; i < held.count && target == nullptr; ++i) {
                const Entry& e = held.entries[i];
                target = e.longTerm && e.longTermFrameIdx == mod.value ? &e : nullptr;
            }
        }
        if (target == nullptr && sender) {
            held.consistent = false; // the sender names a picture it must hold
        }
        for (size_t c = active; c > refIdx; --c) {
            out.entries[c] = out.entries[c - 1];
        }
        out.entries[refIdx++] = target;
        size_t kept = refIdx;
        for (size_t c = refIdx; c <= active; ++c) {
            if (target == nullptr || out.entries[c] != target) {
                out.entries[kept++] = out.entries[c];
            }
        }
        for (; kept <= active; ++kept) {
            out.entries[kept] = nullptr;
        }
    }
    out.placed = refIdx;
}

// 8.2.5: the current reference picture's marking.
void H264ReferenceTracker::mark(Held& held, const H264SliceHeader& header, const Current& current,
                                bool sender) {
    if (!held.complete) {
        markSuperset(held, header, current);
        return;
    }
    Entry entry = current.entry;
    if (header.idr) {
        held.count = 0;
        held.maxLongTermFrameIdx = header.marking.longTermReference ? 0 : -1;
        entry.longTerm = header.marking.longTermReference;
        entry.longTermFrameIdx = 0;
        store(held, entry);
        return;
    }
    if (!header.marking.adaptive) {
        slidingWindow(held, current);
        store(held, entry);
        return;
    }
    const auto removeWhere = [&held](auto&& predicate) {
        size_t kept = 0;
        bool removed = false;
        for (size_t i = 0; i < held.count; ++i) {
            if (predicate(held.entries[i])) {
                removed = true;
            } else {
                held.entries[kept++] = held.entries[i];
            }
        }
        held.count = kept;
        return removed;
    };
    const int64_t currentPicNum = current.entry.frameNum;
    const auto isPicNum = [&](const Entry& e, int64_t picNum) {
        return !e.longTerm &&
               h264TrackerPicNum(e.frameNum, current.entry.frameNum, current.maxFrameNum) == picNum;
    };
    for (uint32_t i = 0; i < header.marking.count; ++i) {
        const H264RefPicMarking::Operation& op = header.marking.operations[i];
        const int64_t picNumX = currentPicNum - int64_t(op.differenceOfPicNums);
        bool found = true;
        switch (op.operation) {
        case 1:
            found = removeWhere([&](const Entry& e) { return isPicNum(e, picNumX); });
            break;
        case 2:
            found = removeWhere(
                [&](const Entry& e) { return e.longTerm && e.longTermFrameIdx == op.longTermPicNum; });
            break;
        case 3: {
            found = false;
            for (size_t j = 0; j < held.count && !found; ++j) {
                found = isPicNum(held.entries[j], picNumX);
            }
            if (found) {
                removeWhere(
                    [&](const Entry& e) { return e.longTerm && e.longTermFrameIdx == op.longTermFrameIdx; });
                for (size_t j = 0; j < held.count; ++j) {
                    if (isPicNum(held.entries[j], picNumX)) {
                        held.entries[j].longTerm = true;
                        held.entries[j].longTermFrameIdx = op.longTermFrameIdx;
                    }
                }
            }
            break;
        }
        case 4:
            held.maxLongTermFrameIdx = int64_t(op.maxLongTermFrameIdxPlus1) - 1;
            removeWhere([&](const Entry& e) {
                return e.longTerm && int64_t(e.longTermFrameIdx) > held.maxLongTermFrameIdx;
            });
            break;
        case 6:
            removeWhere(
                [&](const Entry& e) { return e.longTerm && e.longTermFrameIdx == op.longTermFrameIdx; });
            entry.longTerm = true;
            entry.longTermFrameIdx = op.longTermFrameIdx;
            break;
        default:
            held.consistent = false; // 5 (all unused, numbering restarts) is not followed
            break;
        }
        // A decoder passes over a command naming a picture it does not hold; the sender cannot.
        if (!found && sender) {
            held.consistent = false;
        }
    }
    store(held, entry);
    // More than the stream allows: a decoder drops one of its own choosing.
    if (held.count > std::max<size_t>(current.maxNumRefFrames, 1)) {
        held.consistent = false;
    }
}

// The marking of the sender's superset: a command removes what it names; the sliding window may remove the
// oldest picture held for sure only when it and the pictures after it could fill the window.
void H264ReferenceTracker::markSuperset(Held& held, const H264SliceHeader& header, const Current& current) {
    const auto wrap = [&current](const Entry& e) {
        return h264TrackerPicNum(e.frameNum, current.entry.frameNum, current.maxFrameNum);
    };
    if (!header.marking.adaptive) {
        size_t oldest = held.count;
        for (size_t i = 0; i < held.count; ++i) {
            if (held.entries[i].sure &&
                (oldest == held.count || wrap(held.entries[i]) < wrap(held.entries[oldest]))) {
                oldest = i;
            }
        }
        if (oldest < held.count) {
            const size_t newer =
                size_t(std::count_if(held.entries, held.entries + held.count,
                                     [&](const Entry& e) { return wrap(e) > wrap(held.entries[oldest]); }));
            held.entries[oldest].sure = newer + 1 < std::max<size_t>(current.maxNumRefFrames, 1);
        }
    }
    for (uint32_t i = 0; header.marking.adaptive && i < header.marking.count; ++i) {
        const H264RefPicMarking::Operation& op = header.marking.operations[i];
        const int64_t picNumX = int64_t(current.entry.frameNum) - int64_t(op.differenceOfPicNums);
        Entry* named = std::find_if(held.entries, held.entries + held.count,
                                    [&](const Entry& e) { return wrap(e) == picNumX; });
        // Only the removal of short-term pictures is followed while what the sender holds is uncertain.
        if (op.operation != 1 || named == held.entries + held.count) {
            held.consistent = false;
            return;
        }
        std::copy(named + 1, held.entries + held.count, held.entries + (named - held.entries));
        --held.count;
    }
    store(held, current.entry);
    settle(held, current);
}

// A superset whose sure pictures are all of it, or as many as the stream holds, is what the sender holds.
void H264ReferenceTracker::settle(Held& held, const Current& current) {
    if (held.complete) {
        return;
    }
    const size_t sure =
        size_t(std::count_if(held.entries, held.entries + held.count, [](const Entry& e) { return e.sure; }));
    const size_t limit = std::max<size_t>(current.maxNumRefFrames, 1);
    if (sure > limit) {
        held.consistent = false;
        return;
    }
    if (sure != held.count && sure != limit) {
        return;
    }
    held.count = size_t(
        std::remove_if(held.entries, held.entries + held.count, [](const Entry& e) { return !e.sure; }) -
        held.entries);
    held.complete = true;
}

void H264ReferenceTracker::storeLostOnDecoder(const Current& current) {
    Current gap = current;
    gap.entry.pocKnown = false;
    slidingWindow(decoder_, gap);
    store(decoder_, gap.entry);
}

void H264ReferenceTracker::slidingWindow(Held& held, const Current& current) {
    const size_t limit = std::max<size_t>(current.maxNumRefFrames, 1);
    size_t shortCount = 0;
    size_t oldest = held.count;
    int64_t oldestWrap = 0;
    for (size_t i = 0; i < held.count; ++i) {
        const Entry& e = held.entries[i];
        if (e.longTerm) {
            continue;
        }
        ++shortCount;
        const int64_t wrap = h264TrackerPicNum(e.frameNum, current.entry.frameNum, current.maxFrameNum);
        if (oldest == held.count || wrap < oldestWrap) {
            oldest = i;
            oldestWrap = wrap;
        }
    }
    if (shortCount == 0 || held.count < limit) {
        return;
    }
    for (size_t i = oldest + 1; i < held.count; ++i) {
        held.entries[i - 1] = held.entries[i];
    }
    --held.count;
}

void H264ReferenceTracker::store(Held& held, const Entry& entry) {
    if (!held.complete) {
        // No two short-term frames held share a frame_num: a superset drops the older one.
        held.count = size_t(
            std::remove_if(held.entries, held.entries + held.count,
                           [&entry](const Entry& e) { return !e.longTerm && e.frameNum == entry.frameNum; }) -
            held.entries);
    }
    if (held.count + 1 >= kMaxHeld) {
        held.consistent = false;
        return;
    }
    held.entries[held.count++] = entry;
}

} // namespace video::deencap
