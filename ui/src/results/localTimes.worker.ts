// Writes the report's local times beside the page's thread, a chunk's worth per message (see formatLocalTimes).

import { localTimeFormatter, localTimesOf } from "./localTime";

const timesPerMessage = 500;

self.onmessage = ({ data: times }: MessageEvent<string[]>) => {
  const localTime = localTimeFormatter();
  for (let start = 0; start < times.length; start += timesPerMessage)
    self.postMessage(localTimesOf(times.slice(start, start + timesPerMessage), localTime));
};
