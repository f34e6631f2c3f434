// The CSL-JSON plug-in's own round trip, for its fuzz target and the tests
// that replay the saved inputs.
#ifndef FUZZ_CSLJSON_ITEMS_H_
#define FUZZ_CSLJSON_ITEMS_H_

#include <cstddef>
#include <cstdint>

namespace fuzz {

// Reads `data` with the CSL-JSON plug-in and writes every record back; a
// second pass over what was written must write the same bytes, the ids
// written must be unique, and where `data` is JSON that the JSON library
// reads whole (an array of items, an item, or JSON Lines) and the reader met
// no fault, every item must come back with the same variables and values
// (the id aside, which the writer makes unique). Aborts when one fails.
void RunCslJsonItems(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz

#endif  // FUZZ_CSLJSON_ITEMS_H_
