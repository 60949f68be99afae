/*
 * Checks the hashing, the key and the tag that tie a save state to one installation. Known digests
 * come first, then a tag is appended to sample bytes and checked against intact, changed and
 * foreign data, and last come key files that cannot be used. The key is found through
 * XDG_CONFIG_HOME and stays loaded until state_key_reset, so own_user_folder changes the variable
 * and resets the key together, both on entry and on exit. Each test that needs a key makes its
 * fresh_machine first, because the user folder lies inside that machine's folder.
 */
#include "runtime/shell/state_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/fresh_machine.h"

namespace {
// Two lower-case digits for each byte, with a leading zero where needed (0x0b gives "0b"), so a
// 32-byte digest becomes 64 characters that compare directly with the expected text.
std::string hex(const u8* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The key lives in a user folder of the test's own.
struct own_user_folder {
    std::string saved;
    // Kept apart from the text because a variable that was unset must be unset again, not set to
    // an empty string.
    bool had;
    explicit own_user_folder(const std::string& folder) {
        const char* old = std::getenv("XDG_CONFIG_HOME");
        had = old != nullptr;
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (had) saved = old;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        state_key_reset();
    }
    // Objects of this type can be nested: the inner one puts back the outer one's folder, and the
    // reset makes the next use read the key from there.
    ~own_user_folder() {
        if (had)
            setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        state_key_reset();
    }
};
}  // namespace

// Published test vectors: FIPS 180-2 (SHA-256) and RFC 4231 (HMAC-SHA-256).
TEST(state_key, sha256_and_hmac_give_the_published_values) {
    u8 d[sha256_size];
    sha256_state s;
    sha256_start(s);
    sha256_finish(s, d);
    EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha256_start(s);
    sha256_add(s, "abc", 3);
    sha256_finish(s, d);
    EXPECT_EQ(hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // 56 bytes: with the padding byte and the 8-byte length that makes 65, one more than a 64-byte
    // block, so finishing has to process a second block. Adding single bytes also tests that
    // partial blocks are gathered correctly between calls.
    const char* two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    sha256_start(s);
    for (size_t i = 0; i < std::strlen(two_blocks); ++i) sha256_add(s, two_blocks + i, 1);  // byte by byte
    sha256_finish(s, d);
    EXPECT_EQ(hex(d, 32), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

    u8 key1[20];
    std::memset(key1, 0x0b, sizeof key1);
    hmac_sha256(key1, sizeof key1, "Hi There", 8, d);
    EXPECT_EQ(hex(d, 32), "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    hmac_sha256(reinterpret_cast<const u8*>("Jefe"), 4, "what do ya want for nothing?", 28, d);
    EXPECT_EQ(hex(d, 32), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // Longer than the 64-byte block, so HMAC must first hash the key down to 32 bytes; the shorter
    // keys above never take that path.
    u8 long_key[131];
    std::memset(long_key, 0xaa, sizeof long_key);
    const char* text = "Test Using Larger Than Block-Size Key - Hash Key First";
    hmac_sha256(long_key, sizeof long_key, text, std::strlen(text), d);
    EXPECT_EQ(hex(d, 32), "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(state_key, states_of_this_installation_verify_and_no_others) {
    fresh_machine m;
    own_user_folder user((m.folder / "config").string());
    std::vector<u8> state(5000);
    for (size_t i = 0; i < state.size(); ++i) state[i] = (u8)(i * 31);
    std::vector<u8> tagged = state;
    // The first use of the key in this folder, so this call also creates the key file and its
    // folder, whose modes are checked next.
    ASSERT_TRUE(state_tag_append(tagged));
    ASSERT_EQ(tagged.size(), state.size() + state_tag_size);

    // The key: made on first use, the user's alone, never in the file.
    struct stat st;
    ASSERT_EQ(stat(state_key_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((m.folder / "config" / "qel_usa").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    u8 key[state_key_size];
    ASSERT_TRUE(state_key_get(key));
    // Searching for the first 8 bytes is enough: a whole copy of the key would contain them, and a
    // chance match in some 5000 bytes is practically ruled out.
    EXPECT_EQ(std::search(tagged.begin(), tagged.end(), key, key + 8), tagged.end());

    std::string message;
    std::vector<u8> copy = tagged;
    EXPECT_TRUE(state_tag_check(copy, message));
    // A successful check removes the tag from the buffer, leaving the 5000 state bytes. That is
    // why each later check starts from a new copy of the tagged bytes.
    EXPECT_EQ(copy, state);

    // The key is read again by the next run.
    state_key_reset();
    copy = tagged;
    EXPECT_TRUE(state_tag_check(copy, message));

    struct case_ {
        const char* what;
        std::vector<u8> bytes;
    };
    std::vector<u8> changed = tagged, changed_tag = tagged, short_file(10, 0);
    // Byte 1234 lies within the 5000 state bytes and the last byte within the tag, so a single
    // changed bit is tried on each side.
    changed[1234] ^= 0x04;
    changed_tag.back() ^= 0x80;
    for (const case_& c : {case_{"a changed byte", changed}, case_{"a changed tag", changed_tag},
                           case_{"too short", short_file}}) {
        std::vector<u8> b = c.bytes;
        EXPECT_FALSE(state_tag_check(b, message)) << c.what;
        // A refused check must leave the buffer as it was, tag included.
        EXPECT_EQ(b, c.bytes) << c.what;
    }

    // Another installation: its own key.
    {
        // This folder has no key yet, so the check runs with a newly made one and the tag from the
        // first key no longer matches.
        own_user_folder other((m.folder / "other").string());
        copy = tagged;
        EXPECT_FALSE(state_tag_check(copy, message));
        EXPECT_EQ(message, "this state was made by another installation");
    }
}

// A key file that cannot be used says why, with its path, never through a
// stale system error; no new key replaces it behind the user's back.
TEST(state_key, a_key_that_cannot_be_read_names_its_real_cause) {
    struct case_ {
        const char* what;
        void (*make)(const std::string& path);
        const char* cause;
    };
    const case_ cases[] = {
        {"empty", [](const std::string& p) { std::ofstream(p, std::ios::binary).flush(); }, "it is empty"},
        {"cut short", [](const std::string& p) { std::ofstream(p, std::ios::binary) << "0123456789"; },
         "it is cut short: 10 of 32 bytes"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, "it is not a file"},
    };
    for (const case_& c : cases) {
        fresh_machine m;
        own_user_folder user((m.folder / "config").string());
        // The folder is made by hand because the cases write straight to the key path, before any
        // key has been asked for.
        std::filesystem::create_directories(m.folder / "config" / "qel_usa");
        c.make(state_key_path());
        // The text for EEXIST is "File exists", which the log is searched for below: finding it
        // would mean the leftover errno was reported as the cause.
        errno = EEXIST;  // what an earlier call may have left
        u8 key[state_key_size];
        EXPECT_FALSE(state_key_get(key)) << c.what;
        EXPECT_EQ(state_key_problem(), std::string("cannot read the save state key (") + c.cause + ")") << c.what;
        const std::string log = m.read_file("qel.log");
        EXPECT_NE(log.find("save state: cannot read the key " + state_key_path() + " (" + c.cause + ")"),
                  std::string::npos)
            << c.what << "\n" << log;
        EXPECT_EQ(log.find("File exists"), std::string::npos) << c.what;
        std::string message;
        std::vector<u8> bytes(100, 1);
        EXPECT_FALSE(state_tag_check(bytes, message)) << c.what;
        // With no usable key the tag cannot be judged, so the message gives the key's problem
        // instead of blaming another installation.
        EXPECT_EQ(message, state_key_problem()) << c.what;
    }
}
