// Save-state files carry native stack contents that are run as they are, so
// a state file may only ever come from this installation: each file ends in a
// keyed tag (HMAC-SHA-256) over everything before it, made with a random key
// created on first use in the user's folder with owner-only permissions
// ("$XDG_CONFIG_HOME/qel_usa/state.key", else "~/.config/qel_usa/state.key").
// The key never goes into a state file. A file whose tag does not verify is
// refused before any section is read.
#pragma once
#include <string>
#include <vector>

#include "runtime/core/hmac_sha256.h"

constexpr size_t state_key_size = 32;
constexpr size_t state_tag_size = sha256_size;

// The key file's path ("" when no user folder can be found).
std::string state_key_path();
// Loads the key, creating it (random, mode 0600 in a 0700 folder) when there
// is none. False when it can neither be read nor made (logged, with the
// file's path); state_key_problem then says why, for the user's message.
bool state_key_get(u8 key[state_key_size]);
// Why the last state_key_get failed ("" after one that succeeded), such as
// "cannot read the save state key (it is empty)".
const std::string& state_key_problem();

// Appends the tag of `bytes` to it. False (nothing appended) without a key.
bool state_tag_append(std::vector<u8>& bytes);
// Checks and removes the tag. False with the user's message when the file is
// too short to hold one or its tag does not verify with this installation's key.
bool state_tag_check(std::vector<u8>& bytes, std::string& message);

// The same on a block in place: the tag of `n` bytes, and a check of a block
// whose last state_tag_size bytes are its tag.
bool state_tag_make(const u8* data, size_t n, u8 tag[state_tag_size]);
bool state_tag_verify(const u8* data, size_t n, std::string& message);

// Forgets the key read so far (tests point the user folder elsewhere).
void state_key_reset();
