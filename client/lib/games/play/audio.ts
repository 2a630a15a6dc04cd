// Music excerpts of the blind test and of the duels. Every excerpt is downloaded before the
// first question so that no question waits on the network; a track that fails is skipped
// and its question is played without sound.
import { type MutableRefObject, useCallback, useEffect, useMemo, useRef, useState } from 'react';

import { isAnswerPhase, type LocalPhase } from './phase';

export interface AudioTrack {
  index: number;
  audioUrl?: string | null;
}

export interface BlindTestAudioInput {
  questions: readonly AudioTrack[];
  onTrackEnd?: (index: number) => void;
  onError?: (index: number, message: string) => void;
}

export interface BlindTestAudio {
  isPreloading: boolean;
  /** 0 to 1. */
  preloadProgress: number;
  /** Tracks done preloading, ready or failed. */
  preloadedCount: number;
  /** Tracks ready to play. */
  readyCount: number;
  totalCount: number;
  currentIndex: number | null;
  isPlaying: boolean;
  play: (index: number) => void;
  stop: () => void;
  pause: () => void;
  resume: () => void;
  unlock: () => void;
}

// 44-byte PCM header with no samples: playing it is enough for the browser to allow sound.
export const SILENT_WAV =
  'data:audio/wav;base64,UklGRiQAAABXQVZFZm10IBAAAAABAAEARKwAAIhYAQACABAAZGF0YQAAAAA=';

const release = (audio: HTMLAudioElement) => {
  audio.pause();
  audio.removeAttribute('src');
  audio.load();
};

const rewind = (audio: HTMLAudioElement) => {
  audio.pause();
  audio.currentTime = 0;
};

interface Progress {
  key: string;
  done: number;
  ready: number;
}

export function useBlindTestAudio({
  questions,
  onTrackEnd,
  onError,
}: BlindTestAudioInput): BlindTestAudio {
  const tracks = useMemo(
    () => questions.filter((q): q is AudioTrack & { audioUrl: string } => Boolean(q.audioUrl)),
    [questions],
  );
  // The preload starts over only when the (index, address) pairs change, not when the
  // question documents are delivered again.
  const key = JSON.stringify(tracks.map((t) => [t.index, t.audioUrl]));
  const total = tracks.length;

  const elements = useRef(new Map<number, HTMLAudioElement>());
  const current = useRef<number | null>(null);
  const callbacks = useRef({ onTrackEnd, onError });
  useEffect(() => {
    callbacks.current = { onTrackEnd, onError };
  });
  const [progress, setProgress] = useState<Progress>({ key: '', done: 0, ready: 0 });
  const [currentIndex, setCurrentIndex] = useState<number | null>(null);
  const [isPlaying, setPlaying] = useState(false);

  useEffect(() => {
    const list = JSON.parse(key) as Array<[number, string]>;
    const loaded = elements.current;
    const created: HTMLAudioElement[] = [];
    let cancelled = false;
    const count = (ready: boolean) =>
      setProgress((p) => {
        const base = p.key === key ? p : { key, done: 0, ready: 0 };
        return { key, done: base.done + 1, ready: base.ready + (ready ? 1 : 0) };
      });
    for (const [index, url] of list) {
      const audio = new Audio();
      audio.preload = 'auto';
      created.push(audio);
      let counted = false;
      audio.addEventListener('canplaythrough', () => {
        if (counted || cancelled) return;
        counted = true;
        loaded.set(index, audio);
        count(true);
      });
      audio.addEventListener('error', () => {
        if (counted || cancelled) return;
        counted = true;
        console.error(`[BlindTestAudio] Failed to preload track ${index}`);
        callbacks.current.onError?.(index, 'Failed to preload');
        count(false);
      });
      audio.addEventListener('ended', () => {
        if (current.current !== index) return;
        setPlaying(false);
        callbacks.current.onTrackEnd?.(index);
      });
      audio.src = url;
      audio.load();
    }
    return () => {
      cancelled = true;
      created.forEach(release);
      loaded.clear();
      current.current = null;
    };
  }, [key]);

  const counted = progress.key === key ? progress : { done: 0, ready: 0 };
  const preloadedCount = Math.min(counted.done, total);

  const stop = useCallback(() => {
    for (const [index, audio] of elements.current) {
      if (index === current.current || !audio.paused) rewind(audio);
    }
    setPlaying(false);
  }, []);

  const play = useCallback(
    (index: number) => {
      stop();
      const audio = elements.current.get(index);
      if (!audio) {
        console.warn(`[BlindTestAudio] Track ${index} not preloaded`);
        return;
      }
      current.current = index;
      setCurrentIndex(index);
      audio.currentTime = 0;
      setPlaying(true);
      Promise.resolve(audio.play()).catch(() => {
        if (current.current === index) setPlaying(false);
        callbacks.current.onError?.(index, 'Failed to play');
      });
    },
    [stop],
  );

  const pause = useCallback(() => {
    const index = current.current;
    if (index === null) return;
    elements.current.get(index)?.pause();
    setPlaying(false);
  }, []);

  const resume = useCallback(() => {
    const index = current.current;
    const audio = index === null ? undefined : elements.current.get(index);
    if (!audio) return;
    setPlaying(true);
    Promise.resolve(audio.play()).catch(() => undefined);
  }, []);

  const unlock = useCallback(() => {
    const silent = new Audio(SILENT_WAV);
    silent.volume = 0;
    Promise.resolve(silent.play()).catch(() => undefined);
  }, []);

  return {
    isPreloading: preloadedCount < total,
    preloadProgress: total === 0 ? 1 : preloadedCount / total,
    preloadedCount,
    readyCount: Math.min(counted.ready, total),
    totalCount: total,
    currentIndex,
    isPlaying,
    play,
    stop,
    pause,
    resume,
    unlock,
  };
}

/**
 * The play screen's excerpts: each question's starts once when it opens (after the
 * preload), and it stops when the reveal begins.
 */
export function useExcerptPlayback({
  enabled,
  phase,
  index,
  audio,
  lastPlayedIndexRef,
}: {
  enabled: boolean;
  phase: LocalPhase;
  index: number;
  audio: Pick<BlindTestAudio, 'isPreloading' | 'play' | 'stop'>;
  lastPlayedIndexRef: MutableRefObject<number>;
}): void {
  const { isPreloading, play, stop } = audio;
  useEffect(() => {
    if (!enabled) return;
    if (phase === 'revealing' || phase === 'tiebreaker_revealing') {
      stop();
      return;
    }
    if (!isAnswerPhase(phase) || isPreloading || lastPlayedIndexRef.current === index) return;
    lastPlayedIndexRef.current = index;
    play(index);
  }, [enabled, phase, index, isPreloading, play, stop, lastPlayedIndexRef]);
}

/** Calls `unlock` once, at the first click or key press anywhere on the page. */
export function useUnlockOnFirstGesture(unlock: () => void): void {
  useEffect(() => {
    const once = () => {
      document.removeEventListener('click', once, true);
      document.removeEventListener('keydown', once, true);
      unlock();
    };
    document.addEventListener('click', once, true);
    document.addEventListener('keydown', once, true);
    return () => {
      document.removeEventListener('click', once, true);
      document.removeEventListener('keydown', once, true);
    };
  }, [unlock]);
}
