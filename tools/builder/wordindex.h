// The text items of icons beside the node chunks: keywords and word signatures. A
// signature holds the positions of the stems of the icon's words, stemmed and hashed by
// the player's own word index, in the plain or the compressed form.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace builder {

struct Icon;

// The `keywords` (a list of texts) and `signature` ("plain", "compressed", or
// {"form": ..., "words": TEXT}) keys of an icon.
void describe_text_items(const nlohmann::json& v, const std::string& where, Icon* icon);
// The words of a text element's `text` key: its texts, without the embedded values.
std::string text_element_words(const nlohmann::json& v, const std::string& where);

// The signature of the words' stems.
std::vector<uint8_t> signature_bytes(const std::string& words, bool plain);
// The record of a node chunk's items of the selector (0 signatures, 1 keywords) for the
// chunk's 256 slots; empty when no slot has an item.
std::vector<uint8_t> text_item_chunk(const std::vector<const Icon*>& slots, int selector);

} // namespace builder
