/*
 * Hands out four build-time macros as views of text compiled into the program, with no lookup or
 * failure.
 */
#include "platform/product.hpp"

namespace tidyloom::product {

std::string_view version() { return TIDYLOOM_VERSION; }
std::string_view update_endpoint() { return TIDYLOOM_UPDATE_ENDPOINT; }
std::string_view update_public_key() { return TIDYLOOM_UPDATE_PUBKEY; }
std::string_view store_product_id() { return TIDYLOOM_STORE_PRODUCT_ID; }

}  // namespace tidyloom::product
