/*
 * Hands out consecutive seeds from one counter: 42, 43, 44 by default.
 */
#include "zones/random_seed.h"

namespace {
uint32_t seedCounter = 42;
}

void setRandomSeed(uint32_t value) { seedCounter = value; }

uint32_t takeRandomSeed() { return seedCounter++; }

uint32_t nextRandomSeed() { return seedCounter; }
