// The program's facts (the known folders and the kinds of file), asked for once; a failed
// request is asked again next time.
import { invokeCommand } from "./shared.js";

let factsPromise = null;

export function getFacts() {
  if (!factsPromise) {
    factsPromise = invokeCommand("get_facts");
    factsPromise.catch(() => { factsPromise = null; });
  }
  return factsPromise;
}
