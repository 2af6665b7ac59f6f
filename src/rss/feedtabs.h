// The feed tab builders: common routines of the client that make and remove one feed tab of the
// feed window with its four controls, keeping the feed window's control arrays and FeedCount
// in step. They live beside the feed window, the only window they build in.
#pragma once

namespace uCommon {

// Makes one feed tab at the end of the feed window's tab row ("RSS Feed", not made active) and
// appends its URL field, title field, compared-field choice and item list to the arrays.
void AddRSSFeedTab();
// Removes the feed window's active feed tab with its controls and their array entries; does
// nothing when there is no feed tab.
void DeleteRSSFeedTab();

}  // namespace uCommon
