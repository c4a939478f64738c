// frame_calls.cpp: recording a frame's calls cheaply, and showing them on demand.
#include "serve/frame_calls.h"

#include "report/format.h"
#include "report/trace.h"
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

char arg_kind(const sim::NativeSpec& native, std::size_t k) {
    return k < native.args.size() ? native.args[k] : 'i';
}

} // namespace

//-----------------------------------------------------------------------------
// Recording (simulation thread)
//-----------------------------------------------------------------------------

void FrameCallRecorder::start_frame() {
    if (list_ && !list_->entries.empty()) last_size_ = list_->entries.size();
    list_ = std::make_shared<FrameCallList>();
    list_->entries.reserve(last_size_);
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
    switch (e.kind) {
    case CallEntry::Native: {
        const sim::NativeSpec& native = *e.native;
        out += "{\"native\":\"";
        sim::append_hex64(out, native.hash);
        out += "\",\"role\":";
        // Named as the game's table names it, so a change there shows here.
        sim::append_json_string(out, sim::find_native(native.hash)->role);
        out += ",\"args\":[";
        for (std::uint32_t k = 0; k < e.count; ++k) {
            if (k) out += ',';
            append_arg(out, list, arg_kind(native, k), list.slots[e.first + k]);
        }
        out += ']';
        if (native.result == 'V') {
            out += ",\"result\":[";
            for (int k = 0; k < 3; ++k) {
                if (k) out += ',';
                sim::append_trace_value(out, 'f', e.result[k]);
            }
            out += ']';
        } else if (native.result != 'v') {
            out += ",\"result\":";
            sim::append_trace_value(out, native.result, e.result[0]);
        }
        out += '}';
        return;
    }
    case CallEntry::Host:
        out += "{\"host\":";
        sim::append_json_string(out, e.host);
        if (e.arg >= 0) {
            out += std::strcmp(e.host, "scriptWait") == 0 ? ",\"ms\":" : ",\"arg\":";
            sim::append_int(out, e.arg);
        }
        out += '}';
        return;
    case CallEntry::Key: {
        const sim::KeyMessage& m = e.key;
        out += "{\"key\":";
        sim::append_uint(out, m.key);
        const std::pair<const char*, std::int64_t> fields[] = {
            {"repeats", m.repeats},
            {"scan_code", m.scan_code},
            {"is_extended", m.is_extended},
            {"with_alt", m.with_alt},
            {"was_down_before", m.was_down_before},
            {"is_up_now", m.is_up_now}};
        for (const auto& [name, value] : fields) {
            out += ",\"";
            out += name;
            out += "\":";
            sim::append_int(out, value);
        }
        out += '}';
        return;
    }
    case CallEntry::Event:
        out += "{\"event\":";
        sim::append_json_string(out, std::string_view(list.texts).substr(e.first, e.count));
        out += '}';
        return;
    }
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
// FNV-1a: quick, and enough to tell two frames apart.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void bytes(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    }
    template <class T>
    void value(const T& v) {
        bytes(&v, sizeof v);
    }
};
} // namespace

std::uint64_t calls_digest(const FrameCallList& list) {
    Fnv f;
    for (const CallEntry& e : list.entries) {
        f.value(e.kind);
        f.value(e.native ? e.native->hash : 0);
        if (e.host) f.bytes(e.host, std::char_traits<char>::length(e.host));
        f.value(e.arg);
        f.value(e.first);
        f.value(e.count);
        f.bytes(e.result, sizeof e.result);
        f.value(e.key.key);
        f.value(e.key.repeats);
        f.value(e.key.scan_code);
        f.value(e.key.was_down_before);
        f.value(e.key.is_up_now);
    }
    f.bytes(list.slots.data(), list.slots.size() * sizeof(std::uint64_t));
    f.bytes(list.texts.data(), list.texts.size());
    return f.h;
}

} // namespace serve
