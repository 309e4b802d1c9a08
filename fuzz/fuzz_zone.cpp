// fuzz_zone.cpp: IO_ReadCardData on a face of any size, resolution and pixels: the zone's
// finder, its cells, the recogniser and the decoding by field on whatever print comes, and a
// face of no stated resolution laid on a dark table (a photo), for the card found in it. The
// seed is a specimen card's back (a real zone, gray, 300 x 189) so that mutations start from
// a face whose zone is found and read.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "rlx420.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int width = input.ConsumeIntegralInRange<int>(1, 1200);
    const int height = input.ConsumeIntegralInRange<int>(1, 800);
    const int dpi = input.ConsumeIntegralInRange<int>(0, 700);
    const bool asBack = input.ConsumeBool();
    const int table = input.ConsumeIntegralInRange<int>(0, 200);
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> face = input.ConsumeBytes<std::uint8_t>(count);
    // What the input does not give is a card's light ground.
    face.resize(count, 224);
    const std::vector<std::uint8_t> plain(count, 224);

    RLX420Face seen{face.data(), width, height, 1, dpi};
    RLX420Face other{plain.data(), width, height, 1, dpi};
    // A photo: the face in the middle of a dark frame, that many pixels wider on every side.
    std::vector<std::uint8_t> photo, photoPlain;
    if (dpi == 0 && table > 0) {
        const int w = width + 2 * table, h = height + 2 * table;
        photo.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 30);
        photoPlain = photo;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t to = static_cast<std::size_t>(y + table) * w + x + table;
                photo[to] = face[static_cast<std::size_t>(y) * width + x];
                photoPlain[to] = 224;
            }
        seen = {photo.data(), w, h, 1, 0};
        other = {photoPlain.data(), w, h, 1, 0};
    }
    RLX420ReadRequest request{};
    request.size = sizeof request;
    request.front = asBack ? other : seen;
    request.back = asBack ? seen : other;
    RLX420CardData out{};
    out.size = sizeof out;
    if (IO_ReadCardData(&request, &out) == RLX420_OK) IO_FreeCardData(&out);
    return 0;
}
