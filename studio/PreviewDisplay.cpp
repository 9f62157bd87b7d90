/*
 * Starts the preview with identity matrices and hover tracking, and takes its heap storage from
 * bmalloc, which only bfree may release.
 */
#include "studio/PreviewDisplay.h"

#include <util/bmem.h>

PreviewDisplay::PreviewDisplay(QWidget *parent, Qt::WindowFlags flags)
    : LiveQTDisplay(parent, flags)
{
    matrix4_identity(&canvasToItem);
    matrix4_identity(&itemToCanvas);
    setMouseTracking(true);
}

PreviewDisplay::~PreviewDisplay() = default;

void *PreviewDisplay::operator new(size_t size)
{
    return bmalloc(size);
}

void PreviewDisplay::operator delete(void *ptr)
{
    bfree(ptr);
}
