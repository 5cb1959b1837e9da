// machine_codec.cpp: decoding and encoding machines; one description of each item serves both directions.
#include "machine_codec.h"

#include <algorithm>
#include <string>

namespace talvorn::fuzz {
namespace {

// The items after the header, by tag (the tag byte modulo ITEM_KINDS).
enum Item : uint8_t { DRIVER, SLOTS, FM, DSP, KTRX, PORT, ADAPTER, ITEM_KINDS };

// Reads numbers and texts from the input; past its end everything is zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool AtEnd() const { return pos_ >= size_; }
    template <class T>
    void Number(T& value) {
        uint64_t v = 0;
        for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(Byte()) << (8 * i);
        value = static_cast<T>(v);
    }
    void Flag(bool& value) { value = Byte() & 1; }
    // A count of items that follow, at most max.
    size_t Count(size_t /*now*/, size_t max) { return Byte() % (max + 1); }
    void Text(std::string& text) {
        size_t n = Byte();
        text.clear();
        for (size_t i = 0; i < n; ++i) text.push_back(static_cast<char>(Byte()));
    }

private:
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Writes what a Reader reads back.
class Writer {
public:
    template <class T>
    void Number(T& value) {
        uint64_t v = static_cast<uint64_t>(value);
        for (size_t i = 0; i < sizeof(T); ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void Flag(bool& value) { bytes.push_back(value ? 1 : 0); }
    size_t Count(size_t now, size_t max) {
        size_t n = std::min(now, max);
        bytes.push_back(static_cast<uint8_t>(n));
        return n;
    }
    void Text(std::string& text) {
        size_t n = std::min(text.size(), MAX_TEXT);
        bytes.push_back(static_cast<uint8_t>(n));
        bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    }
    std::vector<uint8_t> bytes;
};

// A list: its count, then each element; a Reader makes room for them.
template <class IO, class T, class F>
void List(IO& io, std::vector<T>& items, size_t max, F each) {
    size_t n = io.Count(items.size(), max);
    items.resize(n);
    for (T& item : items) each(io, item);
}

// The items, each once for both directions.
template <class IO>
void Driver(IO& io, sim::DriverConfig& d) {
    io.Number(d.open_error);
    io.Number(d.close_error);
    io.Number(d.request_error);
    io.Number(d.pos_error);
}

template <class IO>
void Slots(IO& io, sim::DriverConfig& d) {
    for (uint16_t& id : d.pos_ids) io.Number(id);
}

template <class IO>
void Fm(IO& io, sim::FmConfig& f) {
    io.Number(f.status);
}

template <class IO>
void Ktrx(IO& io, sim::KtrxConfig& k) {
    io.Number(k.signature);
    io.Number(k.irq_byte);
}

template <class IO>
void Dsp(IO& io, sim::DspConfig& d) {
    io.Number(d.base);
    io.Number(d.reset_reply);
    List(io, d.version_answers, MAX_ANSWERS,
         [](IO& io2, std::vector<uint8_t>& answer) { List(io2, answer, MAX_ANSWER_BYTES, [](IO& io3, uint8_t& b) { io3.Number(b); }); });
    io.Text(d.copyright);
    io.Flag(d.copyright_nul);
    io.Number(d.write_busy_reads);
    io.Number(d.read_wait_reads);
    io.Number(d.write_status_low_bits);
    io.Number(d.read_status_low_bits);
    bool awe32 = d.awe32.has_value();
    io.Flag(awe32);
    if (awe32) {
        if (!d.awe32) d.awe32.emplace();
        io.Number(d.awe32->e0);
        io.Number(d.awe32->r3d);
        io.Number(d.awe32->r3e);
        io.Number(d.awe32->r3f);
    } else {
        d.awe32.reset();
    }
}

template <class IO>
void Port(IO& io, sim::ScriptedPort& p) {
    io.Number(p.address);
    List(io, p.reads, MAX_READS, [](IO& io2, uint16_t& v) { io2.Number(v); });
    io.Number(p.error);
}

template <class IO>
void Resource(IO& io, sim::ResourceConfig& r) {
    io.Number(r.type);
    io.Number(r.value);
    io.Number(r.node_type);
    io.Number(r.node_error);
}

template <class IO>
void Adapter(IO& io, sim::AdapterConfig& a) {
    io.Text(a.id);
    List(io, a.resources, MAX_RESOURCES, Resource<IO>);
    io.Number(a.convert_error);
    io.Number(a.lookup_error);
    io.Flag(a.no_handle);
    io.Number(a.list_error);
}

template <class IO>
void Header(IO& io, FuzzCase& c) {
    uint8_t calls = static_cast<uint8_t>(c.calls - 1);
    io.Number(calls);
    c.calls = 1 + calls % MAX_CALLS;
    io.Number(c.traced_calls);
    io.Number(c.machine.hardware_flags);
}

bool HasBase(const std::vector<sim::DspConfig>& dsps, uint16_t base) {
    return std::any_of(dsps.begin(), dsps.end(), [&](const sim::DspConfig& d) { return d.base == base; });
}

}  // namespace

FuzzCase DecodeFuzzCase(const uint8_t* data, size_t size) {
    FuzzCase c;
    c.machine.name = "fuzz";
    Reader in(data, size);
    Header(in, c);
    sim::Machine& m = c.machine;
    while (!in.AtEnd()) {
        uint8_t tag = 0;
        in.Number(tag);
        switch (tag % ITEM_KINDS) {
            case DRIVER: Driver(in, m.driver); break;
            case SLOTS: Slots(in, m.driver); break;
            case FM: Fm(in, m.fm.emplace()); break;
            case DSP: {
                sim::DspConfig d;
                Dsp(in, d);
                // One DSP per base, as a machine file must have it.
                if (m.dsps.size() < MAX_DSPS && !HasBase(m.dsps, d.base)) m.dsps.push_back(std::move(d));
                break;
            }
            case KTRX: Ktrx(in, m.ktrx.emplace()); break;
            case PORT: {
                sim::ScriptedPort p;
                Port(in, p);
                if (m.ports.size() < MAX_PORTS) m.ports.push_back(std::move(p));
                break;
            }
            case ADAPTER: {
                sim::AdapterConfig a;
                Adapter(in, a);
                if (m.adapters.size() < MAX_ADAPTERS) m.adapters.push_back(std::move(a));
                break;
            }
        }
    }
    return c;
}

std::vector<uint8_t> EncodeFuzzCase(const FuzzCase& c) {
    FuzzCase copy = c;  // the item descriptions take their fields by reference
    sim::Machine& m = copy.machine;
    Writer out;
    Header(out, copy);
    auto tag = [&](Item item) {
        uint8_t t = item;
        out.Number(t);
    };
    tag(DRIVER);
    Driver(out, m.driver);
    tag(SLOTS);
    Slots(out, m.driver);
    if (m.fm) {
        tag(FM);
        Fm(out, *m.fm);
    }
    for (size_t i = 0; i < std::min(m.dsps.size(), MAX_DSPS); ++i) {
        tag(DSP);
        Dsp(out, m.dsps[i]);
    }
    if (m.ktrx) {
        tag(KTRX);
        Ktrx(out, *m.ktrx);
    }
    for (size_t i = 0; i < std::min(m.ports.size(), MAX_PORTS); ++i) {
        tag(PORT);
        Port(out, m.ports[i]);
    }
    for (size_t i = 0; i < std::min(m.adapters.size(), MAX_ADAPTERS); ++i) {
        tag(ADAPTER);
        Adapter(out, m.adapters[i]);
    }
    return out.bytes;
}

}  // namespace talvorn::fuzz
