// Pure staging logic: how long a staged file has been held and whether it is ready to clear.

export const DAY_SECONDS = 86400;

export function daysHeld(now, ts) {
  return Math.floor((now - ts) / DAY_SECONDS);
}

export function isReady(days, ageOutDays) {
  return days >= ageOutDays;
}

// The name shown for a staged file: the part of its old path after the last separator.
export function stagedName(from) {
  const text = String(from ?? "");
  const cut = Math.max(text.lastIndexOf("/"), text.lastIndexOf("\\"));
  const name = text.slice(cut + 1);
  return name === "" ? text : name;
}

// The select-all box's look for `ticked` rows ticked of `total`.
export function selectAllState(total, ticked) {
  const all = total > 0 && ticked === total;
  return { checked: all, indeterminate: !all && ticked > 0 };
}
