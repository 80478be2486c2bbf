// SPDX-License-Identifier: MIT
#include "place.hpp"

#include <utility>

#include "shown.hpp"

namespace nodepart::text {

namespace {

void AppendNumbers(std::string& out, const Place& place) {
  if (place.line == 0) return;
  out += ':';
  out += std::to_string(place.line);
  if (place.column == 0) return;
  out += ':';
  out += std::to_string(place.column);
}

}  // namespace

void AppendPlace(std::string& out, const Place& place) {
  AppendShown(out, place.file);
  AppendNumbers(out, place);
}

std::string PlaceText(const Place& place) {
  std::string out;
  AppendPlace(out, place);
  return out;
}

std::string PlaceField(const Place& place) {
  std::string out(place.file);
  AppendNumbers(out, place);
  return out;
}

std::string PlacedText(const Place& place, std::string_view text) {
  std::string message;
  message.reserve(place.file.size() + text.size() + 24);
  AppendPlace(message, place);
  message += ": ";
  AppendShown(message, text);
  return message;
}

errors::Error PlacedError(const errors::Sentinel& cause, const Place& place,
                          std::string_view text) {
  return errors::Error(cause, PlacedText(place, text));
}

}  // namespace nodepart::text
