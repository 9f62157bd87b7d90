/*
 * Encrypts and decrypts byte strings with DES in CBC mode, keeping the IV in the first block of
 * the cipher text. Both public decrypt forms go through one helper, which checks key, length and
 * padding before it hands out a byte. They differ only in how they report failure. No state is
 * kept between calls: each one sets up its own key schedule.
 */
#include "platform/security/SecurityUtil.h"

#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cstring>
#include <random>

namespace {

bool setKey(des_ctx &context, const std::string &key)
{
    if (key.size() != DES_KEY_SIZE)
        return false;
    // des_set_key returns 0 for the weak keys, which we refuse.
    return des_set_key(&context, reinterpret_cast<const uint8_t *>(key.data())) == 1;
}

void randomIv(uint8_t *iv)
{
    std::random_device device;
    for (unsigned i = 0; i < DES_BLOCK_SIZE; ++i)
        iv[i] = uint8_t(device());
}

// False, with plain empty, for an unusable key or malformed cipher text.
bool decrypt(const std::string &cipher, const std::string &key, std::string &plain)
{
    plain.clear();
    des_ctx context;
    // The shortest valid input is the IV plus one block, 16 bytes, since even empty plain text is
    // padded to a full block.
    if (!setKey(context, key) || cipher.size() < 2 * DES_BLOCK_SIZE ||
        cipher.size() % DES_BLOCK_SIZE != 0)
        return false;
    // Nettle overwrites the chaining block as it goes, so it works on a copy of the IV.
    uint8_t chain[DES_BLOCK_SIZE];
    std::memcpy(chain, cipher.data(), DES_BLOCK_SIZE);
    std::string padded(cipher.size() - DES_BLOCK_SIZE, '\0');
    cbc_decrypt(&context, reinterpret_cast<nettle_cipher_func *>(des_decrypt), DES_BLOCK_SIZE,
                chain, padded.size(), reinterpret_cast<uint8_t *>(&padded[0]),
                reinterpret_cast<const uint8_t *>(cipher.data()) + DES_BLOCK_SIZE);

    // The cast keeps a byte above 127 from turning into a huge size.
    const size_t pad = uint8_t(padded.back());
    if (pad == 0 || pad > DES_BLOCK_SIZE)
        return false;
    // Every pad byte must repeat the length: for a last byte of 3, the last three bytes must all
    // be 3.
    for (size_t i = padded.size() - pad; i < padded.size(); ++i)
        if (uint8_t(padded[i]) != pad)
            return false;
    padded.resize(padded.size() - pad);
    plain = std::move(padded);
    return true;
}

} // namespace

bool SecurityUtil::IsUsableKey(const std::string &key)
{
    des_ctx context;
    return setKey(context, key);
}

std::string SecurityUtil::DesEncrypt(const std::string &plain, const std::string &key)
{
    des_ctx context;
    if (!setKey(context, key))
        return std::string();
    // PKCS#7: 1 to 8 bytes, each holding the pad length, so every length round-trips.
    const size_t pad = DES_BLOCK_SIZE - plain.size() % DES_BLOCK_SIZE;
    // 5 plain bytes get 3 pad bytes and give 16 bytes of output with the IV; 8 plain bytes get 8
    // and give 24.
    std::string padded = plain;
    padded.append(pad, char(pad));

    std::string out(DES_BLOCK_SIZE + padded.size(), '\0');
    auto *iv = reinterpret_cast<uint8_t *>(&out[0]);
    randomIv(iv);
    uint8_t chain[DES_BLOCK_SIZE];
    // A copy again, or chaining would overwrite the IV already placed in the output.
    std::memcpy(chain, iv, DES_BLOCK_SIZE);
    cbc_encrypt(&context, reinterpret_cast<nettle_cipher_func *>(des_encrypt), DES_BLOCK_SIZE,
                chain, padded.size(), iv + DES_BLOCK_SIZE,
                reinterpret_cast<const uint8_t *>(padded.data()));
    return out;
}

std::string SecurityUtil::DesDecrypt(const std::string &cipher, const std::string &key)
{
    std::string plain;
    // The result can be dropped because a failure leaves plain empty; a caller that must tell
    // failure from empty plain text needs the other overload, which returns -1 or 0.
    decrypt(cipher, key, plain);
    return plain;
}

int SecurityUtil::DesDecrypt(const std::string &cipher, char *&plain, const std::string &key)
{
    plain = nullptr;
    std::string bytes;
    if (!decrypt(cipher, key, bytes))
        return -1;
    plain = new char[bytes.size() + 1];
    std::memcpy(plain, bytes.data(), bytes.size());
    plain[bytes.size()] = '\0';
    return int(bytes.size());
}
