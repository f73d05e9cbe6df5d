/*
 * Checks the SHA-256 helpers against known digests, and checks that hashing a file gives the same
 * hex text as hashing its bytes in memory.
 */
#include "webview/digest.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>

using namespace tq::webview;

TEST(Digest, KnownVectors) {
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256("abc").size(), 32);
}

TEST(Digest, FileDigestEqualsDigestOfItsBytes) {
  QTemporaryDir dir;
  std::filesystem::path file = dir.path().toStdString() + "/model.bin";
  // That is 3,145,745 bytes, so a reader working in power-of-two blocks ends on a short last
  // piece.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  std::ofstream(file, std::ios::binary) << bytes;
  EXPECT_EQ(sha256HexOfFile(file).value(), sha256Hex(QByteArrayView(bytes.data(), qsizetype(bytes.size()))));
  EXPECT_FALSE(sha256HexOfFile(file.string() + ".missing").ok());
}
