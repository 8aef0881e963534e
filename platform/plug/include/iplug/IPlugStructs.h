#pragma once
// Plain records of the plug-in framework: configuration, byte chunks for state, time info.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace iplug {

using sample = double;  // the framework hands plug-ins 64-bit samples

// The plug-in format a plug-in runs under.
enum EAPI { kAPIVST2 = 0, kAPIVST3, kAPIAUv2, kAPIAUv3, kAPIAAX, kAPIAPP, kAPIWAM, kAPIWEB, kAPICLAP };

// Who changed a parameter.
enum EParamSource { kReset, kHost, kPresetRecall, kUI, kDelegate, kRecompile, kUnknown };

enum EPlugType { kEffect = 0, kInstrument = 1, kMIDIEffect = 2 };

// Four-character code, first character in the most significant byte.
constexpr int FourCC(const char (&s)[5]) {
    return int((uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
               uint32_t(uint8_t(s[3])));
}

// What a plug-in tells the framework about itself.
struct Config {
    int nParams = 0;
    int nPresets = 1;
    std::string channelIOStr = "2-2";  // space separated "in-out" pairs, e.g. "1-1 2-2"
    std::string pluginName;
    std::string productName;
    std::string mfrName;
    int vendorVersion = 0x00010000;  // major << 16 | minor << 8 | patch
    int uniqueID = 0;                // plug-in code
    int mfrID = 0;                   // maker code
    int latency = 0;
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false;
    int plugType = kEffect;
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    bool plugHostResize = false;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    std::string bundleID;
    std::string appGroupID;
};

// Given by the format wrapper to the plug-in's constructor.
struct InstanceInfo {
    void* hostContext = nullptr;
};

// Transport and time of the current block.
struct ITimeInfo {
    double mTempo = 120.0;
    double mSamplePos = -1.0;
    double mPPQPos = -1.0;
    double mLastBar = -1.0;
    double mCycleStart = -1.0;
    double mCycleEnd = -1.0;
    int mNumerator = 4;
    int mDenominator = 4;
    bool mTransportIsRunning = false;
    bool mTransportLoopEnabled = false;
};

// A growable byte buffer for state: numbers are stored in the machine's (little-endian)
// form, strings as an int32 length and the bytes.
class IByteChunk {
public:
    IByteChunk() = default;
    // Appends bytes; returns the new size.
    int PutBytes(const void* buf, int size) {
        if (size <= 0) return Size();
        const size_t n = mBytes.size();
        mBytes.resize(n + size_t(size));
        std::memcpy(mBytes.data() + n, buf, size_t(size));
        return Size();
    }
    // Reads bytes at startPos; returns the position after them, or -1 when they are not there.
    int GetBytes(void* buf, int size, int startPos) const {
        if (startPos < 0 || size < 0 || int64_t(startPos) + size > int64_t(mBytes.size())) return -1;
        if (size) std::memcpy(buf, mBytes.data() + startPos, size_t(size));
        return startPos + size;
    }
    template <class T>
    int Put(const T* pVal) {
        return PutBytes(pVal, int(sizeof(T)));
    }
    template <class T>
    int Get(T* pVal, int startPos) const {
        return GetBytes(pVal, int(sizeof(T)), startPos);
    }
    int PutStr(const std::string& str) {
        const int n = int(str.size());
        Put(&n);
        return PutBytes(str.data(), n);
    }
    // Reads a length-prefixed string; -1 when it runs past the end.
    int GetStr(std::string& str, int startPos) const {
        int n = 0;
        const int p = Get(&n, startPos);
        if (p < 0 || n < 0 || int64_t(p) + n > int64_t(mBytes.size())) return -1;
        str.assign(reinterpret_cast<const char*>(mBytes.data()) + p, size_t(n));
        return p + n;
    }
    int PutChunk(const IByteChunk* other) { return PutBytes(other->GetData(), other->Size()); }
    void Clear() { mBytes.clear(); }
    int Size() const { return int(mBytes.size()); }
    int Resize(int newSize) {
        mBytes.resize(size_t(std::max(newSize, 0)));
        return Size();
    }
    uint8_t* GetData() { return mBytes.data(); }
    const uint8_t* GetData() const { return mBytes.data(); }
    bool IsEqual(const IByteChunk& other) const { return mBytes == other.mBytes; }

private:
    std::vector<uint8_t> mBytes;
};

}  // namespace iplug
