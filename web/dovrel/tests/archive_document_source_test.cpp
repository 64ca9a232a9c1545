// Documents from the htdocs folder of an archive like the one appended to the executable.
#include "web/dovrel/archive_document_source.h"

#include "tools/archive/archive_writer.h"

#include <gtest/gtest.h>

namespace dovrel::web::dovrel_soap {
namespace {

TEST(ArchiveDocumentSource, ServesFilesBelowItsRootOnly) {
    archive::ArchiveWriter writer;
    ASSERT_TRUE(writer.add_file("htdocs/index.html", "<html>start</html>", 0).ok());
    ASSERT_TRUE(writer.add_file("htdocs/sub/page.html", std::string(5000, 'p'), 0).ok());
    ASSERT_TRUE(writer.add_file("boot.tcl", "secret", 0).ok());
    auto bytes = writer.build();
    ASSERT_TRUE(bytes.ok());
    auto opened = archive::Archive::parse(*bytes);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ArchiveDocumentSource source(*opened, "htdocs");
    EXPECT_EQ(source.read("index.html", 1000), std::optional<std::string>("<html>start</html>"));
    EXPECT_EQ(source.read("sub/page.html", 5000)->size(), 5000u);
    EXPECT_FALSE(source.read("sub/page.html", 4999).has_value());  // over the limit
    EXPECT_FALSE(source.read("sub", 1000).has_value());            // a folder
    EXPECT_FALSE(source.read("missing.html", 1000).has_value());
    EXPECT_FALSE(source.read("boot.tcl", 1000).has_value());       // outside htdocs
}

} // namespace
} // namespace dovrel::web::dovrel_soap
