/*
 * The demo's test signal: 16-bit mono sine waves at 44100 frames/s, computed the same way by
 * the sending driver and by whoever checks the recording.
 */
#ifndef ECHOBRIDGE_DEMO_SINE_H
#define ECHOBRIDGE_DEMO_SINE_H

#include <math.h>
#include <stdint.h>

#define DEMO_RATE 44100u             /* frames/s */
#define DEMO_FRAMES_PER_BUFFER 4410u /* 100 ms */
#define DEMO_AMPLITUDE 16000.0       /* of 32767 */

static inline int16_t demoSample(uint32_t frame, double frequency /* Hz */) {
  /* Reduce the phase first so that long recordings keep full precision. */
  double cycles = fmod((double)frame * frequency / DEMO_RATE, 1.0);
  return (int16_t)lrint(DEMO_AMPLITUDE * sin(2.0 * 3.14159265358979323846 * cycles));
}

#endif
