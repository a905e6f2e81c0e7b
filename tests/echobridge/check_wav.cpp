/*
 * Checks a recording of the echobridge demo: a 16-bit mono PCM .wav at 44100 frames/s
 * holding exactly the sine wave echo_driver sent, sample for sample.
 *
 *   check_wav FILE.wav SECONDS FREQUENCY
 */
#include "harness.h"
#include "sine.h"

static uint32_t u32(const uint8_t* at) {
  return readU32(at);
}
// Copies the two bytes instead of casting the pointer, since a field may sit at any offset in the
// header buffer.
static uint16_t u16(const uint8_t* at) {
  uint16_t v;
  memcpy(&v, at, 2);
  return v;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: check_wav FILE.wav SECONDS FREQUENCY\n");
    return 2;
  }
  gCase = argv[1];
  double frequency = atof(argv[3]);
  // Rounds the duration to the nearest whole frame: 0.5 seconds at 44100 frames/s gives 22050
  // frames.
  uint32_t frames = static_cast<uint32_t>(atof(argv[2]) * kDemoRate + 0.5);
  FILE* f = fopen(argv[1], "rb");
  if (!f) {
    fprintf(stderr, "check_wav: cannot read %s\n", argv[1]);
    return 1;
  }
  // Reads the 44-byte header: the RIFF size, a 16-byte fmt chunk, then the data chunk label at 36
  // and its size at 40; the byte rate is two bytes per mono 16-bit frame.
  uint8_t h[44];
  CHECK_EQ(fread(h, 1, sizeof h, f), sizeof h);
  CHECK(memcmp(h, "RIFF", 4) == 0 && memcmp(h + 8, "WAVEfmt ", 8) == 0);
  CHECK(memcmp(h + 36, "data", 4) == 0);
  CHECK_EQ(u32(h + 16), 16);
  CHECK_EQ(u16(h + 20), 1); /* PCM */
  CHECK_EQ(u16(h + 22), 1); /* mono */
  CHECK_EQ(u32(h + 24), kDemoRate);
  CHECK_EQ(u32(h + 28), kDemoRate * 2);
  CHECK_EQ(u16(h + 32), 2);
  CHECK_EQ(u16(h + 34), 16);
  CHECK_EQ(u32(h + 40), frames * 2);
  // The RIFF size counts everything after its own 8 bytes: 36 header bytes plus the data.
  CHECK_EQ(u32(h + 4), 36 + frames * 2);

  uint32_t wrong = 0, read = 0;
  int16_t sample;
  // Reads on to the end of the file so surplus samples raise the count; only the first mismatch is
  // reported in detail, and later ones are just counted.
  while (fread(&sample, sizeof sample, 1, f) == 1) {
    if (read < frames && sample != demoSample(read, frequency)) {
      if (wrong == 0)
        failAt(__FILE__, __LINE__, "frame %u is %d, sent %d", read, sample,
               demoSample(read, frequency));
      ++wrong;
    }
    ++read;
  }
  fclose(f);
  CHECK_EQ(read, frames);
  CHECK_EQ(wrong, 0);
  printf("check_wav: %u frames read\n", read);
  return finish("check_wav");
}
