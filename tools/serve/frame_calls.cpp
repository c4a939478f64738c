// frame_calls.cpp: recording a frame's calls cheaply, and showing them on demand.
#include "serve/frame_calls.h"

#include "report/call_json.h"
#include "world/native_hashes.h"
#include "world/natives.h"

#include <cstring>

namespace serve {

namespace {

// The natives whose places show the plug-in's structure: a menu row runs from the
// screen resolution to its rectangle, a drawn text from its font to its drawing,
// and the feature tick's checks start with the player.
using sim::native::AddLiteralString, sim::native::DrawRect, sim::native::DrawText,
    sim::native::PlayerCharacter, sim::native::PlayerIndex, sim::native::ScreenResolution,
    sim::native::TextFont;

constexpr std::uint64_t PointerHeld = std::uint64_t{1} << 32;

using sim::arg_kind;

} // namespace

//-----------------------------------------------------------------------------
// Recording (simulation thread)
//-----------------------------------------------------------------------------

void FrameCallRecorder::start_frame() {
    // A list that nothing else holds any more is emptied and used again: its room stays,
    // so a frame like the last one records without allocating or moving anything.
    if (list_ && list_.use_count() == 1) {
        FrameCallList& l = *list_;
        l.frame = 0;
        l.tick = 0;
        l.natives = 0;
        l.entries.clear();
        l.slots.clear();
        l.texts.clear();
        return;
    }
    // One that was handed on (published) is left as it is; the next gets as much room.
    std::size_t entries = 0, slots = 0, texts = 0;
    if (list_)
        entries = list_->entries.size(), slots = list_->slots.size(), texts = list_->texts.size();
    list_ = std::make_shared<FrameCallList>();
    list_->entries.reserve(entries);
    list_->slots.reserve(slots);
    list_->texts.reserve(texts);
}

std::shared_ptr<const FrameCallList> FrameCallRecorder::finish_frame(std::uint64_t frame,
                                                                     std::uint32_t tick) {
    list_->frame = frame;
    list_->tick = tick;
    return list_;
}

CallEntry& FrameCallRecorder::add(CallEntry::Kind kind) {
    CallEntry& e = list_->entries.emplace_back();
    e.kind = kind;
    return e;
}

std::uint32_t FrameCallRecorder::keep_text(const char* text, std::size_t length) {
    const auto offset = static_cast<std::uint32_t>(list_->texts.size());
    list_->texts.append(text, length);
    list_->texts += '\0';
    return offset;
}

void FrameCallRecorder::host_event(std::uint64_t, std::uint32_t, const char* name,
                                   std::int64_t arg) {
    CallEntry& e = add(CallEntry::Host);
    e.host = name;
    e.arg = arg;
}

void FrameCallRecorder::key_message(std::uint64_t, std::uint32_t, const sim::KeyMessage& msg) {
    add(CallEntry::Key).key = msg;
}

void FrameCallRecorder::world_event(std::uint64_t, std::uint32_t, const std::string& what) {
    const std::uint32_t offset = keep_text(what.data(), what.size());
    CallEntry& e = add(CallEntry::Event);
    e.first = offset;
    e.count = static_cast<std::uint32_t>(what.size());
}

void FrameCallRecorder::native_call(std::uint64_t, std::uint32_t, const sim::NativeSpec& native,
                                    const std::uint64_t* args, int count,
                                    const sim::NativeResult& result) {
    CallEntry& e = add(CallEntry::Native);
    e.native = &native;
    e.first = static_cast<std::uint32_t>(list_->slots.size());
    e.count = static_cast<std::uint32_t>(count);
    std::memcpy(e.result, result.slots, sizeof e.result);
    ++list_->natives;
    // Texts and pointers are the plug-in's and may be gone after the call: keep values.
    for (int k = 0; k < count; ++k) {
        std::uint64_t slot = args[k];
        const char kind = arg_kind(native, static_cast<std::size_t>(k));
        if (kind == 's') {
            const char* text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(slot));
            slot = text ? keep_text(text, std::strlen(text)) + std::uint64_t{1} : 0;
        } else if (kind == 'o' || kind == 'r') {
            const auto* ref =
                reinterpret_cast<const std::int32_t*>(static_cast<std::uintptr_t>(slot));
            slot = ref ? PointerHeld | static_cast<std::uint32_t>(*ref) : 0;
        }
        list_->slots.push_back(slot);
    }
}

//-----------------------------------------------------------------------------
// Groups
//-----------------------------------------------------------------------------

namespace {

std::uint64_t hash_at(const FrameCallList& list, std::size_t i) {
    const CallEntry& e = list.entries[i];
    return e.kind == CallEntry::Native ? e.native->hash : 0;
}

// The index of the first native with hash `last` from i on, with only natives on the
// way and none of `stop`; 0 when there is none.
std::size_t find_end(const FrameCallList& list, std::size_t i, std::uint64_t last,
                     std::uint64_t stop) {
    for (std::size_t k = i + 1; k < list.entries.size(); ++k) {
        const std::uint64_t h = hash_at(list, k);
        if (h == 0 || h == stop) return 0;
        if (h == last) return k;
    }
    return 0;
}

// The first literal text added between first and last.
std::string first_text(const FrameCallList& list, std::size_t first, std::size_t last) {
    for (std::size_t k = first; k <= last; ++k) {
        const CallEntry& e = list.entries[k];
        if (e.kind != CallEntry::Native || e.native->hash != AddLiteralString || e.count < 1)
            continue;
        const std::uint64_t slot = list.slots[e.first];
        return slot ? std::string(list.texts.c_str() + (slot - 1)) : std::string();
    }
    return "";
}

bool starts_group(const FrameCallList& list, std::size_t i) {
    const std::uint64_t h = hash_at(list, i);
    return (h == ScreenResolution && find_end(list, i, DrawRect, ScreenResolution)) ||
           (h == TextFont && find_end(list, i, DrawText, ScreenResolution));
}

std::string host_title(const CallEntry& e) {
    std::string title = e.host;
    if (e.arg >= 0)
        title += (std::strcmp(e.host, "scriptWait") == 0 ? " " : " #") + std::to_string(e.arg) +
                 (std::strcmp(e.host, "scriptWait") == 0 ? " ms" : "");
    return title;
}

} // namespace

std::vector<CallGroup> group_calls(const FrameCallList& list) {
    std::vector<CallGroup> groups;
    const std::size_t n = list.entries.size();
    std::size_t i = 0;
    while (i < n) {
        const CallEntry& e = list.entries[i];
        CallGroup g;
        g.first = i;
        std::size_t last = i; // inclusive
        if (e.kind == CallEntry::Key || e.kind == CallEntry::Event) {
            while (last + 1 < n && (list.entries[last + 1].kind == CallEntry::Key ||
                                    list.entries[last + 1].kind == CallEntry::Event))
                ++last;
            g.kind = "input";
            g.title = "input";
        } else if (e.kind == CallEntry::Host) {
            g.kind = "host";
            g.title = host_title(e);
        } else if (e.native->hash == ScreenResolution &&
                   (last = find_end(list, i, DrawRect, ScreenResolution)) != 0) {
            g.kind = "row";
            g.title = first_text(list, i, last);
        } else if (e.native->hash == TextFont &&
                   (last = find_end(list, i, DrawText, ScreenResolution)) != 0) {
            g.kind = "text";
            g.title = first_text(list, i, last);
        } else {
            last = i;
            while (last + 1 < n && hash_at(list, last + 1) != 0 && !starts_group(list, last + 1))
                ++last;
            const CallEntry* next = last + 1 < n ? &list.entries[last + 1] : nullptr;
            const bool before_wait =
                next && next->kind == CallEntry::Host && std::strcmp(next->host, "scriptWait") == 0;
            const std::uint64_t h = e.native->hash;
            const bool tick = before_wait && (h == PlayerIndex || h == PlayerCharacter);
            g.kind = tick ? "tick" : "calls";
            g.title = tick ? "feature tick" : "calls";
        }
        g.size = last - i + 1;
        for (std::size_t k = i; k <= last; ++k)
            g.natives += list.entries[k].kind == CallEntry::Native ? 1 : 0;
        groups.push_back(std::move(g));
        i = last + 1;
    }
    return groups;
}

//-----------------------------------------------------------------------------
// JSON (any thread: the list no longer changes)
//-----------------------------------------------------------------------------

namespace {

void append_arg(std::string& out, const FrameCallList& list, char kind, std::uint64_t slot) {
    switch (kind) {
    case 's':
        if (slot)
            sim::append_json_string(out, list.texts.c_str() + (slot - 1));
        else
            out += "null";
        return;
    case 'o':
    case 'r':
        if (slot)
            sim::append_int(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(slot)));
        else
            out += "null";
        return;
    default: sim::append_trace_value(out, kind, slot); return;
    }
}

} // namespace

std::string call_arg_json(const FrameCallList& list, const CallEntry& e, std::uint32_t k) {
    std::string out;
    append_arg(out, list, arg_kind(*e.native, k), list.slots[e.first + k]);
    return out;
}

namespace {

void append_entry(std::string& out, const FrameCallList& list, const CallEntry& e) {
    out += '{';
    switch (e.kind) {
    case CallEntry::Native:
        sim::append_native_fields(
            out, *e.native, static_cast<int>(e.count), e.result,
            [&](std::string& o, int k) {
                append_arg(o, list, arg_kind(*e.native, static_cast<std::size_t>(k)),
                           list.slots[e.first + static_cast<std::uint32_t>(k)]);
            },
            e.native->role);
        break;
    case CallEntry::Host: sim::append_host_fields(out, e.host, e.arg); break;
    case CallEntry::Key: sim::append_key_fields(out, e.key); break;
    case CallEntry::Event:
        sim::append_event_fields(out, std::string_view(list.texts).substr(e.first, e.count));
        break;
    }
    out += '}';
}

} // namespace

std::string calls_json_text(const FrameCallList& list) {
    std::string out;
    out.reserve(list.entries.size() * 96 + 256);
    out += "{\"frame\":";
    sim::append_uint(out, list.frame);
    out += ",\"tick\":";
    sim::append_uint(out, list.tick);
    out += ",\"count\":";
    sim::append_int(out, list.natives);
    out += ",\"calls\":[";
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (i) out += ',';
        append_entry(out, list, list.entries[i]);
    }
    out += "],\"groups\":[";
    const std::vector<CallGroup> groups = group_calls(list);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const CallGroup& g = groups[i];
        if (i) out += ',';
        out += "{\"kind\":\"" + g.kind + "\",\"title\":";
        sim::append_json_string(out, g.title);
        out += ",\"first\":";
        sim::append_uint(out, g.first);
        out += ",\"size\":";
        sim::append_uint(out, g.size);
        out += ",\"natives\":";
        sim::append_int(out, g.natives);
        out += '}';
    }
    out += "]}";
    return out;
}

//-----------------------------------------------------------------------------
// Digest
//-----------------------------------------------------------------------------

namespace {
// Words in four lanes, each mixed into its lane as it comes (multiply, then fold the
// high bits down), so where a word stands counts as much as what it is; the four
// lanes' chains run side by side in the processor, and a last fold mixes them all.
// Quick enough to run on every frame's calls as it runs, and enough to tell two frames
// apart.
struct Digest {
    std::uint64_t lane[4] = {0x9e3779b97f4a7c15ull, 0x2545f4914f6cdd1dull, 0xd6e8feb86659fd93ull,
                             0xa0761d6478bd642full};
    template <int Lane>
    void word(std::uint64_t w) {
        const std::uint64_t h = (lane[Lane] ^ w) * 0xbf58476d1ce4e5b9ull;
        lane[Lane] = h ^ (h >> 31);
    }
    // Words in turn in each lane: the first in lane 0.
    void words(const std::uint64_t* w, std::size_t n) {
        std::size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            word<0>(w[i]);
            word<1>(w[i + 1]);
            word<2>(w[i + 2]);
            word<3>(w[i + 3]);
        }
        for (; i < n; ++i) word<0>(w[i]);
    }
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            std::uint64_t w[2];
            std::memcpy(w, p + i, 16);
            word<2>(w[0]);
            word<3>(w[1]);
        }
        std::uint64_t tail[2] = {0, 0};
        std::memcpy(tail, p + i, n - i);
        word<2>(tail[0]);
        word<3>(tail[1] ^ (static_cast<std::uint64_t>(n) << 56)); // the length: "ab" ≠ "ab\0"
    }
    static std::uint64_t mix(std::uint64_t z) {
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    std::uint64_t done() const { return mix(mix(mix(mix(lane[0]) ^ lane[1]) ^ lane[2]) ^ lane[3]); }
};
} // namespace

// Each entry's words by its kind, led by the kind (and a native's hash), so two
// frames' words line up only where their entries do.
std::uint64_t calls_digest(const FrameCallList& list) {
    Digest d;
    for (const CallEntry& e : list.entries) {
        d.word<0>(static_cast<std::uint64_t>(e.kind) << 56 ^ (e.native ? e.native->hash : 0));
        switch (e.kind) {
        case CallEntry::Native:
            d.word<1>(static_cast<std::uint64_t>(e.first) << 32 | e.count);
            d.word<2>(e.result[0]);
            d.word<3>(e.result[1]);
            d.word<1>(e.result[2]);
            break;
        case CallEntry::Host:
            d.bytes(e.host, std::char_traits<char>::length(e.host));
            d.word<1>(static_cast<std::uint64_t>(e.arg));
            break;
        case CallEntry::Key: {
            const sim::KeyMessage& k = e.key;
            d.word<1>(static_cast<std::uint64_t>(k.key) << 32 |
                      static_cast<std::uint64_t>(k.repeats) << 16 | k.scan_code);
            d.word<2>(static_cast<std::uint64_t>(k.is_extended & 1) | (k.with_alt & 1) << 1 |
                      (k.was_down_before & 1) << 2 | (k.is_up_now & 1) << 3);
            break;
        }
        case CallEntry::Event:
            d.word<1>(static_cast<std::uint64_t>(e.first) << 32 | e.count);
            break;
        }
    }
    d.words(list.slots.data(), list.slots.size());
    d.bytes(list.texts.data(), list.texts.size());
    return d.done();
}

} // namespace serve
