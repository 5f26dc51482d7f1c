// Files handed to the page by address: found by the address given, by
// nothing else, and the oldest let go once the bound is passed.
#include "platform/react/page_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/react/app_origin.h"
#include "platform/react/property_bag.h"

namespace platform::react {
namespace {

storage::IBufferPtr Bytes(std::size_t size, char fill) { return storage::Buffer::Adopt(std::string(size, fill)); }

std::string PathOf(std::string const& address) { return address.substr(std::string(kAppOrigin).size()); }

TEST(PageFiles, AnAddressFindsItsBytesAndNothingElseFindsAny) {
  auto files = make<PageFiles>();
  std::string address = files->Publish(Bytes(10, 'a'), "image/jpeg", "Harbour at dusk.jpg");
  ASSERT_TRUE(address.starts_with(std::string(kAppOrigin) + kPageFilesPath)) << address;
  EXPECT_TRUE(address.ends_with("/Harbour%20at%20dusk.jpg")) << address;
  std::optional<PageFiles::File> found = files->Find(PathOf(address));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->content_type, "image/jpeg");
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(found->bytes->data()), found->bytes->Length()), "aaaaaaaaaa");

  std::string token_path = PathOf(address).substr(0, PathOf(address).rfind('/'));
  // The token with its last digit changed (to one it is not: the token is
  // random, and ended in "0" once in 16 runs).
  std::string other_token = token_path;
  other_token.back() = other_token.back() == '0' ? '1' : '0';
  std::string const misses[] = {
      "/.tavrone/files/",                           // no token
      std::string(kPageFilesPath) + "0123/x.jpg",  // too short
      other_token + "/x.jpg",
      "/index.windows.bundle",
  };
  for (std::string const& miss : misses) EXPECT_FALSE(files->Find(miss)) << miss;
  // The name at the end is the page's to choose.
  EXPECT_TRUE(files->Find(token_path + "/other.jpg"));

  std::set<std::string> addresses;
  for (int i = 0; i < 100; ++i) addresses.insert(files->Publish(Bytes(1, 'b'), "image/png", "same.png"));
  EXPECT_EQ(addresses.size(), 100u) << "every file gets an address of its own";
}

TEST(PageFiles, PastTheBoundTheOldestGoFirst) {
  auto files = make<PageFiles>(4000);
  std::size_t const quarter = 1000;
  std::string first = files->Publish(Bytes(quarter, '1'), "image/png", "1.png");
  std::string second = files->Publish(Bytes(quarter, '2'), "image/png", "2.png");
  std::string third = files->Publish(Bytes(quarter * 2, '3'), "image/png", "3.png");
  EXPECT_TRUE(files->Find(PathOf(first)));
  std::string fourth = files->Publish(Bytes(quarter, '4'), "image/png", "4.png");
  EXPECT_FALSE(files->Find(PathOf(first)));
  EXPECT_TRUE(files->Find(PathOf(second)));
  EXPECT_TRUE(files->Find(PathOf(third)));
  EXPECT_TRUE(files->Find(PathOf(fourth)));
}

TEST(PageFiles, ModulesFindTheHostsStoreInThePropertyBag) {
  auto properties = make<PropertyBag>();
  EXPECT_FALSE(PageFiles::From(ReactPropertyBag(properties)));
  auto files = make<PageFiles>();
  properties->SetObject(PageFiles::kPropertyName, files);
  EXPECT_EQ(PageFiles::From(ReactPropertyBag(properties)).get(), static_cast<IPageFiles*>(files.get()));
  properties->Remove(PageFiles::kPropertyName);
  EXPECT_FALSE(PageFiles::From(ReactPropertyBag(properties)));
}

}  // namespace
}  // namespace platform::react
