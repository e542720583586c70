// Decodes the nominal waveform of each symbology (the same as barcode_chain_bench's) a fixed
// number of times in the reader mode given, for an instruction count under callgrind, which
// a loaded or virtual machine leaves unchanged where the clock does not:
//   valgrind --tool=callgrind --callgrind-out-file=cg.spec barcode_decode_loop spec 100
//   callgrind_annotate --inclusive=yes cg.spec | grep RecognizeWave
// The count over the decodes (shown as the inclusive cost of RecognizeWave) divided by
// 3 x N is the cost of one decode. A third argument, "sse2" or "plain", holds the chain to that
// path (the Windows builds run on SSE2).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "barcode/pattern_tables.h"
#include "barcode/recognition.h"
#include "barcode/vector_path.h"
#include "barcode/wave.h"
#include "nominal_barcodes.h"

int main(int argc, char** argv) {
    const std::optional<kesvar::BarcodeReaderMode> mode =
        kesvar::BarcodeReaderModeFromText(argc > 1 ? argv[1] : nullptr);
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    const char* path = argc > 3 ? argv[3] : "best";
    if (!mode || count <= 0 ||
        (std::strcmp(path, "best") != 0 && std::strcmp(path, "sse2") != 0 &&
         std::strcmp(path, "plain") != 0)) {
        std::fprintf(stderr, "usage: barcode_decode_loop [spec|robust] [count] [best|sse2|plain]\n");
        return 2;
    }
    if (std::strcmp(path, "sse2") == 0) kesvar::ForceVectorPath(kesvar::VectorPath::Sse2);
    if (std::strcmp(path, "plain") == 0) kesvar::ForceVectorPath(kesvar::VectorPath::Plain);
    int decoded = 0;
    for (const kesvar::bench::Barcode& barcode : kesvar::bench::kNominalBarcodes) {
        const kesvar::RawWave raw = kesvar::bench::NominalWave(barcode);
        const int type = barcode.Type();
        for (int i = 0; i < count; ++i) {
            decoded +=
                kesvar::RecognizeWave(raw, type, barcode.Length(),
                                      kesvar::PatternSymbolsOf(type), {}, *mode)
                    .decoded;
        }
    }
    std::printf("%d of %d decoded\n", decoded, 3 * count);
    return decoded == 3 * count ? 0 : 1;
}
