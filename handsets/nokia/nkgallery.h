// The Nokia plug-ins' tone (21) and picture (22) folders: media folders over
// the OBEX folder terminal (Nokia6230, Nokia7600) or over the phone's own file
// system (Nokia6510, folders found by id per product). Stands on nkutil.h,
// NkFld and the media folders.
#pragma once
#include "handsets/nokia/nkutil.h"
#include "msoth/msfld.h"
#include "msoth/msitf.h"

// Over an OBEX folder: "/Gallery/Tones", and "/Gallery/Graphics" with
// "/Gallery/Images"; pictures up to 128 wide and pictureHeight high. 0 or -2.
int NkGallery_buildObex(NkPlugState *st, MsFld *fld, int pictureHeight);
// Over the block's file-folder record (NkFld): the folders of the product's
// gallery row, their paths looked up when first used. 0 or -2.
int NkGallery_buildFs(NkPlugState *st);
void NkGallery_free(NkPlugState *st);
// The folders made, or null.
MsRecItf *NkGallery_tones(NkPlugState *st);
MsRecItf *NkGallery_pictures(NkPlugState *st);
