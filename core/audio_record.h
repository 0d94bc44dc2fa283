#pragma once
// The audio record a host hands to every frame, and the 512-byte spectra record
// that spectra files store per frame: the two spectra the scene reads, first
// then second.

#include <array>
#include <cstdint>
#include <cstring>

namespace tressil {

inline constexpr int kSpectrumBins = 256;
// Byte offsets of the two spectra in the audio record.
inline constexpr int kFirstSpectrumOffset = 1028;
inline constexpr int kSecondSpectrumOffset = 1284;
// Bytes a host must provide: up to the last bin the scene reads.
inline constexpr int kAudioRecordMinimumBytes = kSecondSpectrumOffset + kSpectrumBins - 1;
// What this project's hosts hand over; bytes beyond the spectra stay zero.
inline constexpr int kAudioRecordBytes = 1540;
// One frame of a spectra file.
inline constexpr int kSpectraRecordBytes = 2 * kSpectrumBins;

static_assert(kAudioRecordMinimumBytes == 1539);
static_assert(kAudioRecordBytes >= kSecondSpectrumOffset + kSpectrumBins);

using AudioRecord = std::array<std::uint8_t, kAudioRecordBytes>;

// Copies one spectra record (kSpectraRecordBytes) into its places in an audio record.
inline void PlaceSpectra(const std::uint8_t* spectra, AudioRecord& record) {
  std::memcpy(record.data() + kFirstSpectrumOffset, spectra, kSpectrumBins);
  std::memcpy(record.data() + kSecondSpectrumOffset, spectra + kSpectrumBins, kSpectrumBins);
}

}  // namespace tressil
