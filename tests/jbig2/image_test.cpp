// The 1-bit image of the JBIG2 code.
#include <gtest/gtest.h>

#include "ombrel/jbig2.h"

TEST(JBig2Image, CreateFillAndPixels) {
  DJBig2Image image;
  ASSERT_TRUE(image.Create(10, 3));
  EXPECT_EQ(image.stride, 4u);
  image.Fill(0);
  image.SetPixel(9, 2, 1);
  EXPECT_EQ(image.GetPixel(9, 2), 1);
  EXPECT_EQ(image.GetPixel(8, 2), 0);
  EXPECT_EQ(image.GetPixel(10, 2), 0);
}
