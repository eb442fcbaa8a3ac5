// The file camera's grab of a full-sensor raw frame, beside a bare read of the same file into three buffers in
// turn (what the grab cannot avoid doing: open, read the header and the pixels, close).
#include "camera/ProcThreadOutput.h"
#include "camera/PseudoCamera.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace VDNB2;

constexpr uint32_t kWidth = VDCamera_Pseudo::kSensorWidth;
constexpr uint32_t kHeight = VDCamera_Pseudo::kSensorHeight;

/// A 5000 x 2600 raw eye image in the temporary folder, written once for the whole run.
const std::string& RawFile()
{
    static const std::string path = []
    {
        // The file is 13,000,016 bytes long: a 16-byte header, then one byte for each of 5000 x
        // 2600 pixels, row after row.
        const std::string file = (std::filesystem::temp_directory_path() / "nb_bench_frame_5000x2600.raw").string();
        std::vector<uint8_t> bytes(16 + std::size_t{kWidth} * kHeight);
        const uint32_t header[4] = {kWidth, kHeight, 0, 0};
        std::memcpy(bytes.data(), header, sizeof(header));
        const float pixelsPerCm = 71.1f;
        // The scale replaces the third header word, bytes 8 to 11, as raw float bits; assigning it
        // to the integer word would convert 71.1 to 71.
        std::memcpy(bytes.data() + 8, &pixelsPerCm, sizeof(pixelsPerCm));
        // Starts at 16 to keep the header. The factor is odd, so each run of 256 pixels holds
        // every grey value once; the first pixel is 16 * 31 = 496, stored as 240.
        for (std::size_t i = 16; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 31u);
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
            std::abort();
        std::fclose(out);
        return file;
    }();
    return path;
}

void BM_FileCameraRawGrab(benchmark::State& state)
{
    VDCamera_Pseudo camera("Pseudo Camera", "1PCSN", "", 0);
    if (!camera.Open() || !camera.Start())
    {
        state.SkipWithError("the TIFF library did not load");
        return;
    }
    // Grabs take the frames in the order 0, 1, 2, 0, so none writes into the frame that the grab
    // before it filled.
    std::array<std::unique_ptr<ProcThreadOutput>, 3> frames;
    for (auto& frame : frames)
        frame = std::make_unique<ProcThreadOutput>(kWidth, kHeight, true);
    CameraSettings settings = camera.GetSettings();
    // On the first call this also writes the file, so it must stay ahead of the timed loop.
    settings.m_DevicePseudoFilePath = RawFile();
    camera.ApplySettings(settings, *frames[0]);
    std::size_t next = 0;
    for (auto _ : state)
    {
        ProcThreadOutput& frame = *frames[next];
        next = (next + 1) % frames.size();
        if (!camera.GrabFrame(frame))
        {
            state.SkipWithError("grab failed");
            return;
        }
        benchmark::DoNotOptimize(frame.m_secondBuffer[0]);
    }
    // Counts pixels without the header. The product starts from a 64-bit value, as 331 passes of
    // 13,000,000 bytes already exceed 32 bits.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}

void BM_BareReadIntoThreeBuffers_Baseline(benchmark::State& state)
{
    std::array<PixelBuffer, 3> buffers;
    for (auto& buffer : buffers)
        buffer = MakeZeroedPixelBuffer(std::size_t{kWidth} * kHeight);
    std::size_t next = 0;
    for (auto _ : state)
    {
        uint8_t* buffer = buffers[next].get();
        next = (next + 1) % buffers.size();
        std::FILE* file = std::fopen(RawFile().c_str(), "rb");
        uint8_t header[16];
        // The order matters: the null test guards both reads, and reading the header first leaves
        // the file position at the first pixel.
        if (file == nullptr || std::fread(header, 1, sizeof(header), file) != sizeof(header) ||
            std::fread(buffer, 1, std::size_t{kWidth} * kHeight, file) != std::size_t{kWidth} * kHeight)
        {
            state.SkipWithError("read failed");
            return;
        }
        std::fclose(file);
        benchmark::DoNotOptimize(buffer[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
} // namespace

// Both benchmarks share the unit and the minimum time of two seconds, so their rows compare
// directly.
BENCHMARK(BM_FileCameraRawGrab)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareReadIntoThreeBuffers_Baseline)->Unit(benchmark::kMillisecond)->MinTime(2.0);
