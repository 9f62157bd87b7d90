#pragma once

#include <string>

// DES as the platform's common library offers it, on Nettle: DES-CBC with a random 8-byte IV
// written in front of the cipher text and PKCS#7 padding (docs/des.md). The key is exactly 8
// bytes (the parity bits are ignored); weak DES keys are refused. Decrypting an encryption with
// the same key gives the plain bytes back, whatever their length and content.
class SecurityUtil
{
public:
    // IV followed by the cipher text: 16 bytes or more, a multiple of 8. Empty when the key is
    // unusable.
    static std::string DesEncrypt(const std::string &plain, const std::string &key);
    // The plain bytes; empty when the key is unusable or the cipher text is malformed (wrong
    // length, bad padding, which is also what a wrong key usually gives).
    static std::string DesDecrypt(const std::string &cipher, const std::string &key);
    // As above, into a new zero-terminated buffer that the caller releases with delete[].
    // Returns the plain length; on failure -1, with plain set to null.
    static int DesDecrypt(const std::string &cipher, char *&plain, const std::string &key);

    // True when the key can be used: exactly 8 bytes and not a weak DES key.
    static bool IsUsableKey(const std::string &key);
};
