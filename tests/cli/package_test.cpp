// The Debian package, as cpack makes it from the install rules: unpacked into a scratch root,
// it holds the program and its documents, and the unpacked program prices the worked example;
// its control file says it depends on the C library.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/process.h"

namespace {

TEST(Package, TheUnpackedProgramPricesTheWorkedExample) {
    std::string dir = testing_support::scratchDirectory();
    testing_support::Result made = testing_support::runCommand({CPACK_COMMAND, "-G", "DEB", "--config", BUILD_DIR "/CPackConfig.cmake",
                                        "-B", dir + "/out"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    std::string deb = dir + "/out/belvanter_" BELVANTER_VERSION "_" PACKAGE_ARCHITECTURE ".deb";
    ASSERT_TRUE(std::filesystem::exists(deb)) << made.out;
    // dpkg-shlibdeps gives the Depends line; without it cpack would leave the line out.
    testing_support::Result depends = testing_support::runCommand({DPKG_DEB, "--field", deb, "Depends"});
    ASSERT_EQ(depends.status, 0) << depends.err;
    EXPECT_EQ(depends.out.rfind("libc6 (>= ", 0), 0u) << depends.out;
    EXPECT_EQ(depends.out.find(','), std::string::npos) << "the C library only: " << depends.out;
    testing_support::Result unpacked = testing_support::runCommand({DPKG_DEB, "-x", deb, dir + "/root"});
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;

    for (const char* file : {"usr/bin/belvanter", "usr/share/man/man1/belvanter.1.gz",
                             "usr/share/doc/belvanter/README.md", "usr/share/doc/belvanter/behaviour.md",
                             "usr/share/doc/belvanter/copyright", "usr/share/doc/belvanter/changelog.gz"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/root/" + file)) << file;

    std::string tape = dir + "/tape.csv";
    testing_support::Result r = testing_support::runCommand({dir + "/root/usr/bin/belvanter", "--tape", tape}, "\r10\r33\r7\rn\rn\r");
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* amount : {"13.30", "0.93", "14.23"}) EXPECT_NE(r.out.find(amount), std::string::npos) << amount;
    EXPECT_NE(r.out.find("Thanks for using our program!  -- ORV"), std::string::npos);
    EXPECT_NE(testing_support::readFile(tape).find(",10,33,7,no,13.30,0.93,14.23,,,,,\r\n"), std::string::npos);
    testing_support::Result version = testing_support::runCommand({dir + "/root/usr/bin/belvanter", "--version"});
    EXPECT_EQ(version.out, "belvanter " BELVANTER_VERSION "\n");
}

}  // namespace
