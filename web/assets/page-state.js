// Replies the main page keeps for its tabs, as last received.
export const state = {
  config: null,
  languageState: null,
  backgroundStatus: null,
  browserFolder: null,
  reviewLink: null,
};
