#pragma once

// What the decoders of each format share; not for use outside the thumbnail library.

#include <QImage>
#include <QSize>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "thumbnails/decode_budget.h"
#include "thumbnails/picture_decode.h"

namespace qm::thumbnails::detail {

std::uint64_t Pixels(QSize size);
std::string TooManyPixelsReason(QSize size);
std::string OverBudgetReason(QSize size, std::uint64_t cost, std::uint64_t budget);
// Shrinks a decoded picture to `target` with a smooth scale, eight bits a channel kept; a
// picture with alpha is scaled premultiplied, converted in place rather than into a copy.
void ScaleTo(QImage& image, QSize target);
// Reserves `cost`; on failure fills `decoded` with why (too large, or stopped while waiting).
std::optional<DecodeBudget::Reservation> ReserveFor(DecodeBudget& budget, std::uint64_t cost,
                                                    const std::stop_token& stop, Decoded& decoded);

Decoded DecodeJpeg(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget);
Decoded DecodePng(const PictureSource& picture, const DecodeOptions& options, DecodeBudget& budget);

}  // namespace qm::thumbnails::detail
