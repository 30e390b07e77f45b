#pragma once
// Symbols of libvorta_nxo are hidden unless marked with NXO_API.
#define NXO_API __attribute__((visibility("default")))
